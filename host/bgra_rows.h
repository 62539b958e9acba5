// 32-bit hosts' pixels (BGRA or BGRX, 4 bytes) to the library's packed BGR
// and back. A run of `pixels` pixels: a whole frame when rows are not
// padded, else one row at a time.
#pragma once

#include <cstdint>

namespace quexal::host {

void bgraToBgr(const uint8_t* bgra, uint8_t* bgr, int pixels);
// The fourth byte of each pixel comes from `alphaFrom` (which may be `out`).
void bgrToBgra(const uint8_t* bgr, const uint8_t* alphaFrom, uint8_t* out, int pixels);

}  // namespace quexal::host
