// The per-frame kernels of the lens effect.
#include "effects/lens/lens.h"

#include <algorithm>
#include <cstring>

#include "core/pixel_rows.h"
namespace quexal::core {

namespace {

// A byte offset between packed 24-bit pixels, as the maps hold them, in
// pixels of `kBytes` bytes.
template <int kBytes>
inline std::ptrdiff_t pixelOffset(int32_t bgrOffset) {
    if constexpr (kBytes == kBgrBytes) return bgrOffset;
    return static_cast<std::ptrdiff_t>(bgrOffset / kBgrBytes) * kBytes;
}

// Three bytes: a four-byte pixel's last byte stays where it is.
inline void copyBgr(uint8_t* dst, const uint8_t* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

template <int kBytes>
void swirlRows(uint8_t* frame, const uint8_t* copy, int32_t width, int32_t height,
               const int32_t* offsets, int32_t n, RowOrder order) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytes;
    const std::size_t start = swirlSquareTop(height, n, order) * rowBytes +
                              static_cast<std::size_t>(swirlSquareLeft(width, n)) * kBytes;
    for (int32_t j = 0; j < n; ++j) {
        uint8_t* dst = frame + start + j * rowBytes;
        const uint8_t* src = copy + start + j * rowBytes;
        const int32_t* rowOffsets = offsets + static_cast<std::size_t>(j) * n;
        for (int32_t c = 0; c < n; ++c)
            copyBgr(dst + kBytes * c, src + kBytes * c + pixelOffset<kBytes>(rowOffsets[c]));
    }
}

// The image has the frame's pixel size; a 4-byte pixel moves whole (its
// fourth byte is put back when the image is written to the frame).
template <int kBytes>
void remapRows(const uint8_t* frame, const int32_t* map, int32_t width, int32_t height,
               uint8_t* image, bool flip) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytes;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* own = frame + y * rowBytes;
        const int32_t* entries = map + static_cast<std::size_t>(y) * width;
        uint8_t* dst = image + (flip ? height - 1 - y : y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t e = entries[x];
            const uint8_t* src = e == kKeepPixel ? own + kBytes * x : frame + pixelOffset<kBytes>(e);
            if constexpr (kBytes == kBgraBytes)
                std::memcpy(dst + kBytes * x, src, kBgraBytes);
            else
                copyBgr(dst + kBytes * x, src);
        }
    }
}

}  // namespace

void applySwirl(uint8_t* frame, const uint8_t* copy, int32_t width, int32_t height,
                const int32_t* offsets, int32_t size, RowOrder order, int pixelBytes) {
    if (pixelBytes == kBgraBytes)
        swirlRows<kBgraBytes>(frame, copy, width, height, offsets, size, order);
    else
        swirlRows<kBgrBytes>(frame, copy, width, height, offsets, size, order);
}

void mirrorLeftHalf(uint8_t* frame, int32_t width, int32_t height, int pixelBytes) {
    // A single column has no column width - k to take: it stays as it is.
    if (width < 2) return;
    if (pixelBytes == kBgraBytes) {
        // The walk as written: four-byte pixels have no run to speed up.
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = frame + static_cast<std::size_t>(y) * width * kBgraBytes;
            for (int32_t k = width / 2; k < width; ++k)
                copyBgr(row + kBgraBytes * k, row + kBgraBytes * (width - k));
        }
        return;
    }
    const int32_t middle = width / 2;
    // For odd widths the middle column takes the column after it, which
    // then takes the new middle back; every later column reads the left
    // half, which the walk never writes, so those may be copied in any way.
    const int32_t firstPlain = middle + 1 + (width & 1);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = frame + static_cast<std::size_t>(y) * width * 3;
        for (int32_t k = middle; k < std::min(firstPlain, width); ++k)
            std::memcpy(row + 3 * k, row + 3 * (width - k), 3);
        // Four-byte moves: the extra byte lands on the next pixel, which is
        // written right after; the row's last pixel moves three bytes so
        // that nothing past the row is touched.
        for (int32_t k = firstPlain; k < width - 1; ++k) {
            uint32_t px;
            std::memcpy(&px, row + 3 * (width - k), 4);
            std::memcpy(row + 3 * k, &px, 4);
        }
        if (firstPlain < width) std::memcpy(row + 3 * (width - 1), row + 3, 3);
    }
}

void applyLensRemap(const uint8_t* frame, const int32_t* map, int32_t width, int32_t height,
                    uint8_t* image, bool flip, int pixelBytes) {
    if (pixelBytes == kBgraBytes)
        remapRows<kBgraBytes>(frame, map, width, height, image, flip);
    else
        remapRows<kBgrBytes>(frame, map, width, height, image, flip);
}

}  // namespace quexal::core
