// The turn eight pixels at a time: the four neighbours of each pixel are
// gathered from the picture, the (left, right) channel pairs multiplied by
// the pixel's weight pairs, exactly as the portable code sums them.
#include "core/simd.h"

#if defined(QUEXAL_SIMD_AVX2)
#include <immintrin.h>

#include "mask/turn.h"

namespace quexal::core::detail {
namespace {

// Coordinates arrive with 10 fraction bits. Shifting right by kCoordBits - kSubpixelBits keeps 5
// of them, which is 32 subpixel positions per pixel. Each tap weight is a product of two 5-bit
// weights, so the four weights sum to 1 << kProductBits = 1024.
constexpr int kCoordBits = 10;
constexpr int kSubpixelBits = 5;
constexpr int kSubpixels = 1 << kSubpixelBits;
constexpr int kProductBits = 2 * kSubpixelBits;
constexpr int kBlock = 8;

// Each pixel's 32-bit weight pair repeated over its four channels, for the
// pixels of the low (first) and high (second) halves of each 128-bit lane.
QX_TARGET_AVX2 inline void spread(__m256i pairs, __m256i& p0, __m256i& p1, __m256i& p2,
                                  __m256i& p3) {
    // Duplicating each 32-bit pair and then each 64-bit pair leaves one pixel's weight pair four
    // times over. p0 holds pixels 0 | 4 (one per lane), p1 holds 1 | 5, p2 holds 2 | 6 and p3
    // holds 3 | 7, matching the order in which the byte unpacks below lay out the pixels.
    const __m256i lowPixels = _mm256_unpacklo_epi32(pairs, pairs);   // 0 0 1 1 | 4 4 5 5
    const __m256i highPixels = _mm256_unpackhi_epi32(pairs, pairs);  // 2 2 3 3 | 6 6 7 7
    p0 = _mm256_unpacklo_epi64(lowPixels, lowPixels);
    p1 = _mm256_unpackhi_epi64(lowPixels, lowPixels);
    p2 = _mm256_unpacklo_epi64(highPixels, highPixels);
    p3 = _mm256_unpackhi_epi64(highPixels, highPixels);
}

// Top and bottom (left, right) pairs times their weight pairs, rounded.
QX_TARGET_AVX2 inline __m256i weigh(__m256i top, __m256i topWeights, __m256i bottom,
                                    __m256i bottomWeights) {
    // madd_epi16 multiplies each 16-bit (left, right) channel pair by its (left, right) weights
    // and adds the two products. Adding the bottom row's result gives the full four-tap sum.
    // Adding 512 before the shift rounds to nearest: four neighbours of 200 give 200 * 1024 + 512,
    // which shifts down to 200.
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(top, topWeights),
                                         _mm256_madd_epi16(bottom, bottomWeights));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (kProductBits - 1))),
                             kProductBits);
}

}  // namespace

// Each block of eight does the same steps: build coordinates, check the taps, gather the
// neighbours, weigh them, pack the bytes and store them. The first block that has any tap off the
// picture ends the run.
QX_TARGET_AVX2 int32_t turnBlocksAvx2(const TurnRow& r, int32_t x, int32_t last, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fraction = _mm256_set1_epi32(kSubpixels - 1);
    const __m256i full = _mm256_set1_epi32(kSubpixels);
    // sx < width - 1 keeps sx + 1 a real column, so the right neighbour lies on the picture.
    // Comparing sx > -1 means sx >= 0. The row checks work the same way.
    const __m256i lastColumn = _mm256_set1_epi32(r.width - 1);
    const __m256i lastRow = _mm256_set1_epi32(r.height - 1);
    const __m256i before = _mm256_set1_epi32(-1);
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(r.stride));
    // The right and lower neighbours get their own base pointers, 4 bytes and one stride further
    // on. One offset vector then serves all four gathers.
    const auto* base = reinterpret_cast<const int*>(r.picture);
    const auto* below = reinterpret_cast<const int*>(r.picture + r.stride);
    const auto* baseRight = reinterpret_cast<const int*>(r.picture + 4);
    const auto* belowRight = reinterpret_cast<const int*>(r.picture + r.stride + 4);

    for (; x + kBlock <= last; x += kBlock) {
        // The arithmetic shifts floor negative coordinates. Example: a sum of 5 * 1024 + 512
        // (canvas 5.5) gives fx = 176, so sx = 5 - atX and the fraction ax = 176 & 31 = 16, which
        // is half.
        const __m256i fx = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(r.startX),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.stepX + x))),
            kCoordBits - kSubpixelBits);
        const __m256i fy = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(r.startY),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.stepY + x))),
            kCoordBits - kSubpixelBits);
        const __m256i sx =
            _mm256_sub_epi32(_mm256_srai_epi32(fx, kSubpixelBits), _mm256_set1_epi32(r.atX));
        const __m256i sy =
            _mm256_sub_epi32(_mm256_srai_epi32(fy, kSubpixelBits), _mm256_set1_epi32(r.atY));
        // Every pixel's four neighbours on the picture, or stop here.
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(lastColumn, sx), _mm256_cmpgt_epi32(sx, before)),
            _mm256_and_si256(_mm256_cmpgt_epi32(lastRow, sy), _mm256_cmpgt_epi32(sy, before)));
        // The 32-bit compare masks set four bytes per lane, so a movemask of -1 means all eight
        // lanes are inside. Otherwise x still points at this block's first pixel, and this block
        // and the rest of the row go back to the caller.
        if (_mm256_movemask_epi8(inside) != -1) return x;

        // The offsets are byte offsets (the gather scale is 1) computed in 32 bits. Each gather
        // lane reads one whole BGRA pixel.
        const __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(sy, stride), _mm256_slli_epi32(sx, 2));
        const __m256i topLeft = _mm256_i32gather_epi32(base, offset, 1);
        const __m256i topRight = _mm256_i32gather_epi32(baseRight, offset, 1);
        const __m256i bottomLeft = _mm256_i32gather_epi32(below, offset, 1);
        const __m256i bottomRight = _mm256_i32gather_epi32(belowRight, offset, 1);

        // The four weights are rx*ry, ax*ry, rx*ay and ax*ay. Left weights sit in the low 16 bits
        // and right weights in the high 16 bits, matching the (left, right) byte order below.
        // Example: ax = 16, ay = 0 gives a top pair of (512, 512) and a bottom pair of (0, 0).
        const __m256i ax = _mm256_and_si256(fx, fraction), ay = _mm256_and_si256(fy, fraction);
        const __m256i rx = _mm256_sub_epi32(full, ax), ry = _mm256_sub_epi32(full, ay);
        const __m256i topPairs = _mm256_or_si256(_mm256_mullo_epi32(rx, ry),
                                                 _mm256_slli_epi32(_mm256_mullo_epi32(ax, ry), 16));
        const __m256i bottomPairs = _mm256_or_si256(
            _mm256_mullo_epi32(rx, ay), _mm256_slli_epi32(_mm256_mullo_epi32(ax, ay), 16));
        __m256i t0, t1, t2, t3, b0, b1, b2, b3;
        spread(topPairs, t0, t1, t2, t3);
        spread(bottomPairs, b0, b1, b2, b3);

        // (left, right) byte pairs: pixels 0, 1 | 4, 5 from the low
        // unpack, 2, 3 | 6, 7 from the high one.
        const __m256i topLow = _mm256_unpacklo_epi8(topLeft, topRight);
        const __m256i topHigh = _mm256_unpackhi_epi8(topLeft, topRight);
        const __m256i bottomLow = _mm256_unpacklo_epi8(bottomLeft, bottomRight);
        const __m256i bottomHigh = _mm256_unpackhi_epi8(bottomLeft, bottomRight);
        // Unpacking with zero widens each (left, right) byte pair to 16 bits. The low half of
        // topLow is pixel 0's four channels in lane 0 and pixel 4's in lane 1, matching t0.
        const __m256i p0 = weigh(_mm256_unpacklo_epi8(topLow, zero), t0,
                                 _mm256_unpacklo_epi8(bottomLow, zero), b0);
        const __m256i p1 = weigh(_mm256_unpackhi_epi8(topLow, zero), t1,
                                 _mm256_unpackhi_epi8(bottomLow, zero), b1);
        const __m256i p2 = weigh(_mm256_unpacklo_epi8(topHigh, zero), t2,
                                 _mm256_unpacklo_epi8(bottomHigh, zero), b2);
        const __m256i p3 = weigh(_mm256_unpackhi_epi8(topHigh, zero), t3,
                                 _mm256_unpackhi_epi8(bottomHigh, zero), b3);
        // Both packs work within each 128-bit lane, so pixels 0–3 end up in the low lane and 4–7
        // in the high lane, in order. Each value is a weighted mean of bytes, so it already lies
        // within 0..255.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4),
                            bytes);
    }
    // Here fewer than eight pixels remain before last, or the loop reached last exactly.
    return x;
}

}  // namespace quexal::core::detail

#endif  // QUEXAL_SIMD_AVX2
