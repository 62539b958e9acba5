#include "background/soft_compositing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "background/segmentation.h"
#include "core/simd.h"
#include "session/geometry.h"

namespace quexal::core::bkg {
namespace {

// x / 255 for x in 0..65535 as (x * 32897) >> 23, exact.
constexpr uint32_t kDivide255Multiplier = 32897;
constexpr int kDivide255Shift = 23;
static_assert(((255u * 255u + 127u) * kDivide255Multiplier >> kDivide255Shift) == 255);
static_assert(((255u * 255u - 129u) * kDivide255Multiplier >> kDivide255Shift) == 254);

// round(v / 255) for v in 0..65025 in 16-bit arithmetic, exact.
inline uint16_t divide255(uint16_t v) {
    const uint16_t r = static_cast<uint16_t>(v + 128);
    return static_cast<uint16_t>((r + (r >> 8)) >> 8);
}

inline void compositeAlphaLoop(const uint8_t* __restrict alpha, const uint8_t* __restrict background,
                               uint8_t* __restrict frame, int32_t pixelCount) {
    for (int32_t i = 0; i < pixelCount; ++i) {
        const uint16_t a = alpha[i], b = static_cast<uint16_t>(255 - a);
        for (int c = 0; c < 3; ++c) {
            const auto mix = static_cast<uint16_t>(frame[3 * i + c] * a + background[3 * i + c] * b);
            frame[3 * i + c] = static_cast<uint8_t>(divide255(mix));
        }
    }
}
QX_VECTORISED(compositeAlphaRows, compositeAlphaLoop)

// The composite goes in runs of this many pixels; most runs of a frame lie
// wholly inside the person or wholly in the background.
constexpr int32_t kCompositeRun = 64;

enum class RunCover { Person, Background, Mixed };

RunCover coverOf(const uint8_t* alpha, int32_t count) {
    uint8_t all = 0xff, any = 0;
    for (int32_t i = 0; i < count; ++i) all &= alpha[i], any |= alpha[i];
    return all == 0xff ? RunCover::Person : any == 0 ? RunCover::Background : RunCover::Mixed;
}

inline void edgeStepsLoop(const uint8_t* __restrict alpha, uint8_t* __restrict steps, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t mix = (255u - alpha[i]) * kFilledBackground + 127u;
        steps[i] = static_cast<uint8_t>(mix * kDivide255Multiplier >> kDivide255Shift);
    }
}
QX_VECTORISED(edgeSteps, edgeStepsLoop)

// Blur strength 100 is a Gaussian of this share of the frame width, as
// standard deviation; lower strengths scale it down linearly.
constexpr double kWidestBlur = 0.08;
// The frame is shrunk so that the blur is about this many pixels there.
constexpr double kSmallSigma = 3.0;
// The shrunk frame is at most this wide, whatever the strength: the cost
// stays small at every frame size (and the weakest blur is about a shrink
// factor wide, still slight).
constexpr int kMaxSmallWidth = 256;
// Weight of a pixel that is wholly person: small but not zero, so that where
// the window holds only the person the plain blur of it is shown (it is
// covered by the person anyway).
constexpr uint32_t kPersonWeight = 1;

// Each pixel's weight (255 background .. kPersonWeight person) and its
// colour times that weight.
void weighPixels(const cv::Mat& frame, const cv::Mat& matte, bool personAlpha, cv::Mat& weighted) {
    for (int y = 0; y < frame.rows; ++y) {
        const uint8_t* f = frame.ptr<uint8_t>(y);
        const uint8_t* m = matte.ptr<uint8_t>(y);
        uint16_t* w = weighted.ptr<uint16_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            const uint32_t background =
                personAlpha ? 255u - m[x] : std::min<uint32_t>(m[x], kFilledBackground) * 255u / kFilledBackground;
            const uint32_t weight = std::max(background, kPersonWeight);
            for (int c = 0; c < 3; ++c) w[4 * x + c] = static_cast<uint16_t>(f[3 * x + c] * weight);
            w[4 * x + 3] = static_cast<uint16_t>(weight * 255u);
        }
    }
}

// The blurred colour: the weighted sum over the summed weights.
void normalise(const cv::Mat& blurred, cv::Mat& colour) {
    for (int y = 0; y < blurred.rows; ++y) {
        const uint16_t* b = blurred.ptr<uint16_t>(y);
        uint8_t* c = colour.ptr<uint8_t>(y);
        for (int x = 0; x < blurred.cols; ++x) {
            // One reciprocal a pixel rather than three divisions.
            const float scale = 255.0f / static_cast<float>(std::max<uint16_t>(b[4 * x + 3], 1));
            for (int k = 0; k < 3; ++k)
                c[3 * x + k] = static_cast<uint8_t>(std::min(b[4 * x + k] * scale + 0.5f, 255.0f));
        }
    }
}

}  // namespace

void compositeAlphaInPlace(const uint8_t* alpha, const uint8_t* background, uint8_t* frame, int32_t pixelCount) {
    for (int32_t start = 0; start < pixelCount; start += kCompositeRun) {
        const int32_t count = std::min(kCompositeRun, pixelCount - start);
        const uint8_t* a = alpha + start;
        const std::size_t at = 3 * static_cast<std::size_t>(start);
        const RunCover cover = coverOf(a, count);
        if (cover == RunCover::Person) continue;
        if (cover == RunCover::Background)
            std::memcpy(frame + at, background + at, 3 * static_cast<std::size_t>(count));
        else
            compositeAlphaRows(a, background + at, frame + at, count);
    }
}

void alphaToEdgeSteps(const uint8_t* alpha, uint8_t* steps, int32_t count) {
    edgeSteps(alpha, steps, count);
}

void shrinkByWholeFactor(const cv::Mat& source, cv::Mat& small) {
    const int fx = std::max(1, source.cols / small.cols), fy = std::max(1, source.rows / small.rows);
    const cv::Rect whole(0, 0, std::min(source.cols, small.cols * fx), std::min(source.rows, small.rows * fy));
    cv::resize(source(whole), small, small.size(), 0, 0, cv::INTER_LINEAR);
}

void CameraBlur::setStrength(int strength) {
    strength_ = std::clamp(strength, kMinBlurStrength, kMaxBlurStrength);
}

void CameraBlur::release() {
    for (cv::Mat* m : {&smallFrame_, &smallMatte_, &weighted_, &blurred_, &smallBackground_}) m->release();
}

void CameraBlur::render(const cv::Mat& frame, const cv::Mat& matte, bool personAlpha, cv::Mat& background) {
    const double sigma = kWidestBlur * frame.cols * strength_ / kMaxBlurStrength;
    const int leastShrink = (frame.cols + kMaxSmallWidth - 1) / kMaxSmallWidth;
    const int shrink = std::max(leastShrink, static_cast<int>(sigma / kSmallSigma));
    const cv::Size small(std::max(1, frame.cols / shrink), std::max(1, frame.rows / shrink));
    ensureImage(smallFrame_, small, CV_8UC3);
    ensureImage(smallMatte_, small, CV_8UC1);
    ensureImage(weighted_, small, CV_16UC4);
    ensureImage(blurred_, small, CV_16UC4);
    ensureImage(smallBackground_, small, CV_8UC3);

    shrinkByWholeFactor(frame, smallFrame_);
    shrinkByWholeFactor(matte, smallMatte_);
    weighPixels(smallFrame_, smallMatte_, personAlpha, weighted_);

    // Two box passes make a near-Gaussian: each of width k adds
    // (k^2 - 1) / 12 to the variance.
    const double smallSigma = sigma * small.width / frame.cols;
    const int box = std::max(1, static_cast<int>(std::lround(std::sqrt(6.0 * smallSigma * smallSigma + 1.0))) | 1);
    cv::blur(weighted_, blurred_, {box, box}, {-1, -1}, cv::BORDER_REFLECT);
    cv::blur(blurred_, weighted_, {box, box}, {-1, -1}, cv::BORDER_REFLECT);
    normalise(weighted_, smallBackground_);
    cv::resize(smallBackground_, background, background.size(), 0, 0, cv::INTER_LINEAR);
}

}  // namespace quexal::core::bkg
