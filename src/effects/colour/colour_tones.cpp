/*
 * Applies the colour tones and the screen blend to runs of packed BGR bytes. Each public entry
 * lets the AVX2 row, when built and chosen by useAvx2(), handle a leading part and report how much
 * it did, and the portable rows finish from there, so both paths must agree byte for byte. The
 * BGRA entry repacks small runs through a stack buffer, and the bright tones share a luma table
 * built once.
 */
#include "effects/colour/colour_tones.h"

#include <algorithm>
#include <cstring>

#include "core/numeric.h"
#include "core/pixel_rows.h"
#include "effects/colour/colour_tones_avx2.h"

namespace quexal::core {
namespace {

// Luma of tones 18 and 25: float weights, the sum in double, the result
// held as a 32-bit float. The products and their sum are exact in double
// (each weight is a multiple of 2^-27 and the sum stays below 256), so the
// only rounding is the final one to float.
float sepiaLuma(const uint8_t* px) {
    const double sum = px[2] * static_cast<double>(kLumaRed) +
                       px[1] * static_cast<double>(kLumaGreen) +
                       px[0] * static_cast<double>(kLumaBlue);
    // The luma is rounded to float once here, and callers widen it back to double, so the tint
    // sums below run in double on that value.
    return asFloat32(sum);
}

uint8_t sepiaRed(double y) {
    // The two constants are applied one at a time in the given order before truncation and clamp:
    // for y = 0, red is 42.66 - 0.16 = 42.50, giving 42, while blue is -49.74, truncated to -49
    // and clamped to 0.
    return clampByte(truncToInt((y + kSepiaRed1) - kSepiaRed2));
}
uint8_t sepiaGreen(double y) {
    return clampByte(truncToInt((y - kSepiaGreen1) + kSepiaGreen2));
}
uint8_t sepiaBlue(double y) {
    return clampByte(truncToInt((y - kSepiaBlue1) - kSepiaBlue2));
}

void negativeRow(uint8_t* px, int32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * 3;
    for (std::size_t i = 0; i < bytes; ++i) px[i] = static_cast<uint8_t>(255 - px[i]);
}

void greyRow(uint8_t* px, int32_t count) {
    for (int32_t i = 0; i < count; ++i, px += 3) {
        // The sum is at most 765 and integer division truncates: 10, 20, 31 give 61 / 3 = 20.
        const uint8_t m = static_cast<uint8_t>((px[0] + px[1] + px[2]) / 3);
        px[0] = px[1] = px[2] = m;
    }
}

void sepiaRow(uint8_t* px, int32_t count) {
    for (int32_t i = 0; i < count; ++i, px += 3) {
        const double y = sepiaLuma(px);
        px[0] = sepiaBlue(y);
        px[1] = sepiaGreen(y);
        px[2] = sepiaRed(y);
    }
}

void invertedSepiaRow(uint8_t* px, int32_t count) {
    for (int32_t i = 0; i < count; ++i, px += 3) {
        const double y = sepiaLuma(px);
        const uint8_t blue = sepiaBlue(y);
        // Green takes blue's inverted value, so sepiaGreen is never computed here; for y = 0 the
        // pixel becomes 255, 255, 213.
        px[0] = px[1] = static_cast<uint8_t>(255 - blue);
        px[2] = static_cast<uint8_t>(255 - sepiaRed(y));
    }
}

int32_t tableSum(const LumaTable& table, const uint8_t* px) {
    return table[px[2]].red + table[px[1]].green + table[px[0]].blue;
}

// Tone 19: bright pixels stay, the rest turn black.
void brightKeepRow(uint8_t* px, int32_t count) {
    const LumaTable& table = lumaTable();
    for (int32_t i = 0; i < count; ++i, px += 3)
        if (tableSum(table, px) <= kBrightThreshold) px[0] = px[1] = px[2] = 0;
}

// Tone 20: grey of how far a pixel lies above the threshold, in its low
// byte (after tone 18 the excess stays below 256).
void brightLevelRow(uint8_t* px, int32_t count) {
    const LumaTable& table = lumaTable();
    for (int32_t i = 0; i < count; ++i, px += 3) {
        const int32_t s = tableSum(table, px);
        // A sum of 600 gives level 116; 484 or less gives 0.
        const uint8_t level = s > kBrightThreshold ? static_cast<uint8_t>(s - kBrightThreshold) : 0;
        px[0] = px[1] = px[2] = level;
    }
}

LumaTable buildLumaTable() {
    LumaTable table{};
    for (int i = 0; i < 256; ++i) {
        // 3i passes through float before the double products are truncated. Entry 255 is {162,
        // 547, 55}, so a white pixel sums to 764, above kBrightThreshold.
        const double v = static_cast<float>(3 * i);
        table[i] = {truncToInt(v * kTableRed), truncToInt(v * kTableGreen),
                    truncToInt(v * kTableBlue)};
    }
    return table;
}

}  // namespace

const LumaTable& lumaTable() {
    static const LumaTable table = buildLumaTable();
    return table;
}

namespace detail {

void applyColorTonePortable(uint8_t* pixels, int32_t count, int32_t tone) {
    // The checks repeat because this is also called directly; unknown tones reach default and
    // change nothing.
    if (pixels == nullptr || count <= 0) return;
    switch (tone) {
        case kToneNegative: negativeRow(pixels, count); break;
        case kToneGrey: greyRow(pixels, count); break;
        case kToneInvertedSepia: invertedSepiaRow(pixels, count); break;
        case kToneBrightKeep: brightKeepRow(pixels, count); break;
        case kToneBrightLevel: brightLevelRow(pixels, count); break;
        case kToneSepia: sepiaRow(pixels, count); break;
        default: break;
    }
}

}  // namespace detail

void applyColorTone(uint8_t* pixels, int32_t count, int32_t tone) {
    if (pixels == nullptr || count <= 0) return;
    int32_t done = 0;
    // done counts the pixels the AVX2 row covered, and without an AVX2 build the branch is
    // discarded at compile time. With 96 of 100 done, the portable row tones the last 4 from byte
    // 288.
    if constexpr (simd::kAvx2Built)
        if (simd::useAvx2()) done = detail::applyColorToneAvx2(pixels, count, tone);
    detail::applyColorTonePortable(pixels + static_cast<std::size_t>(done) * 3, count - done, tone);
}

void applyColorToneBgra(uint8_t* pixels, int32_t count, int32_t tone) {
    if (pixels == nullptr || count <= 0) return;
    int32_t done = 0;
    if constexpr (simd::kAvx2Built)
        if (simd::useAvx2()) done = detail::applyColorToneBgraAvx2(pixels, count, tone);
    // The rest a run at a time through a packed copy that stays in the
    // first-level cache, so the frame is still read and written once.
    constexpr int32_t kRun = 1024;
    uint8_t run[kRun * kBgrBytes];
    for (; done < count; done += kRun) {
        // kRun pixels fill 3072 bytes of stack. With no vector work, 2500 pixels go as 1024, 1024
        // and 452, each unpacked, toned and repacked with its own fourth bytes.
        const int32_t n = std::min(kRun, count - done);
        uint8_t* own = pixels + static_cast<std::size_t>(done) * kBgraBytes;
        bgraToBgr(own, run, n);
        applyColorTone(run, n, tone);
        bgrToBgra(run, own, own, n);
    }
}

void applyColorToneInto(const uint8_t* src, uint8_t* dst, int32_t count, int32_t tone) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    int32_t done = 0;
    if constexpr (simd::kAvx2Built)
        if (simd::useAvx2()) done = detail::applyColorToneIntoAvx2(src, dst, count, tone);
    const std::size_t offset = static_cast<std::size_t>(done) * 3;
    // The uncovered tail is copied and then toned in place, which gives the same bytes as the
    // vector row.
    std::memcpy(dst + offset, src + offset, static_cast<std::size_t>(count - done) * 3);
    detail::applyColorTonePortable(dst + offset, count - done, tone);
}

void screenBlend(uint8_t* pixels, const uint8_t* other, int32_t count) {
    if (pixels == nullptr || other == nullptr || count <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(count) * 3;
    std::size_t i = 0;
    if constexpr (simd::kAvx2Built)
        if (simd::useAvx2()) i = detail::screenBlendAvx2(pixels, other, bytes);
    for (; i < bytes; ++i) {
        const unsigned product = (255u - pixels[i]) * (255u - other[i]);
        // Two bytes of 128 give 127 * 127 = 16129, shifted to 63, so 192.
        pixels[i] = static_cast<uint8_t>(255u - (product >> 8));
    }
}

}  // namespace quexal::core
