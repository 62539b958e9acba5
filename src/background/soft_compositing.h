// Compositing through a soft person alpha (0 background .. 255 person), the
// matte the person segmenter gives, and the blurred camera background.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace quexal::core::bkg {

// Per channel, in place on the host's row, which holds the camera's pixels:
// frame = round((frame * a + background * (255 - a)) / 255), in fixed point.
// Runs of pixels wholly person are left as they are, and runs wholly
// background take the background's bytes: the same bytes, without reading
// what they do not need.
void compositeAlphaInPlace(const uint8_t* alpha, const uint8_t* background, uint8_t* frame, int32_t pixelCount);

// The person alpha as the edge steps of the halo composite: 0 person
// (alpha 255) .. kFilledBackground background (alpha 0), linear between.
void alphaToEdgeSteps(const uint8_t* alpha, uint8_t* steps, int32_t count);

// Shrinks `source` into `small` (its size already set) over the part of
// `source` that is a whole multiple of small's size (the last few rows and
// columns may be left out, so that small's pixels stay aligned on whole
// frame pixels). Bilinear, not area averaging: OpenCV's area shrink costs
// five times as much, and what is shrunk here is smoothed again afterwards
// (by the blur, or by the guided filter's windows).
void shrinkByWholeFactor(const cv::Mat& source, cv::Mat& small);

// Blur strengths of qx_set_bkg_blur.
inline constexpr int kMinBlurStrength = 1;
inline constexpr int kMaxBlurStrength = 100;

// The camera's own frame, blurred, as the background. The person's pixels
// are left out of the blur (a weighted blur: each pixel weighs by how much
// background it is), so no colour of the person is smeared round them. The
// work is done on the frame shrunk so that the blur there is always a few
// pixels wide: the cost is nearly the same at every strength.
class CameraBlur {
public:
    // 1 (barely) .. 100 (unrecognisable); clamped.
    void setStrength(int strength);
    int strength() const { return strength_; }

    // Writes into `background` (8UC3, frame size) the blurred `frame`
    // (8UC3), the person given by `matte` left out.
    void render(const cv::Mat& frame, const cv::Mat& matte, bool personAlpha, cv::Mat& background);
    void release();

private:
    int strength_ = kMinBlurStrength;
    cv::Mat smallFrame_, smallMatte_;  // the frame and matte shrunk
    cv::Mat weighted_, blurred_;        // 16UC4: colour times weight, and weight
    cv::Mat smallBackground_;           // 8UC3
};

}  // namespace quexal::core::bkg
