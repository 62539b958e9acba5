// Four-byte pixels (BGRA or BGRX, as 32-bit hosts keep frames) and the
// library's packed BGR. A run of `pixels` pixels: a whole frame when rows
// are not padded, else one row at a time.
#pragma once

#include <cstdint>

#include "quexal/quexal.hpp"

namespace quexal::core {

using quexal::PixelFormat;

inline constexpr int kBgrBytes = 3;
inline constexpr int kBgraBytes = 4;

inline int bytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Bgra ? kBgraBytes : kBgrBytes;
}

void bgraToBgr(const uint8_t* bgra, uint8_t* bgr, int pixels);
// The fourth byte of each pixel comes from `alphaFrom` (which may be `out`).
void bgrToBgra(const uint8_t* bgr, const uint8_t* alphaFrom, uint8_t* out, int pixels);

// 4-byte pixels of `colours` with the fourth byte of the same pixel of
// `fourthFrom` (which may be `out`).
void mergeColours(const uint8_t* colours, const uint8_t* fourthFrom, uint8_t* out, int count);

}  // namespace quexal::core
