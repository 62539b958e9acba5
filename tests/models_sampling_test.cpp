// The runner's own resampling against cv::warpAffine (which it replaces so
// as not to allocate on every frame), turned and unturned: equal inside the
// source (its edge pixels repeated for the last half pixel), 0 outside.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "models/affine_sampling.h"

namespace quexal::core {
namespace {

// A smooth picture, so that OpenCV's 1/32-pixel fixed-point coordinates
// and our exact ones differ by less than a level.
cv::Mat smoothPicture(cv::Size size) {
    // Blue is a sine along x and red a cosine along y, both within 28..228; green ramps by integer
    // division, 0 at x = 0 to 254 at x = 319 of 320.
    cv::Mat image(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.at<cv::Vec3b>(y, x) = {static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05)),
                                         static_cast<uint8_t>(x * 255 / size.width),
                                         static_cast<uint8_t>(128 + 100 * std::cos(y * 0.07))};
    return image;
}

// Where a point at index coordinates (x, y) of a w x h source falls: inside
// (+1), outside (-1), or too near the edge to say at OpenCV's precision (0).
int placeOf(double x, double y, int w, int h) {
    // The source spans index coordinates -0.5 to size - 0.5; points within 0.05 of either edge are
    // too close to call and are reported as 0.
    constexpr double kMargin = 0.05;
    auto axis = [](double at, int size) {
        // For size 320, inside means -0.45 ≤ at ≤ 319.45 and outside means below -0.55 or above
        // 319.55.
        if (at >= -0.5 + kMargin && at <= size - 0.5 - kMargin) return 1;
        if (at < -0.5 - kMargin || at > size - 0.5 + kMargin) return -1;
        return 0;
    };
    const int ax = axis(x, w), ay = axis(y, h);
    // Either axis outside makes the point outside; otherwise min gives 0 when either axis is
    // borderline and 1 only when both are inside.
    return (ax < 0 || ay < 0) ? -1 : std::min(ax, ay);
}

TEST(AffineSampling, FrameIntoPlanesMatchesWarpAffine) {
    const cv::Mat frame = smoothPicture({320, 240});
    const ModelRegion regions[] = {
        letterboxRegion(frame.size(), {128, 128}),                // padded above and below
        stretchRegion(frame.size(), {256, 144}),
        turnedRegion({280, 60}, {150, 150}, 0.7f, {192, 192}),    // turned, partly outside
    };
    for (const ModelRegion& region : regions) {
        const cv::Size model = region.modelSize;
        cv::Mat expected;
        // The matrix maps model pixels to frame indices, so WARP_INVERSE_MAP has warpAffine use it
        // as destination to source, and BORDER_REPLICATE repeats edge pixels as the sampler does
        // inside the half-pixel band.
        const cv::Matx23d m = region.modelToFrameIndices();
        cv::warpAffine(frame, expected, cv::Mat(m), model, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        std::vector<float> planes(static_cast<std::size_t>(model.area()) * 3);
        // From the inverse at the comparison below, v = level * scale / 255 + offset, so level 0
        // gives -1 and level 255 gives 1.
        const float scale = 2.0f, offset = -1.0f;
        float* r = planes.data();
        FrameSamplingScratch scratch;
        // The three planes are laid end to end, model.area() floats each.
        sampleFrameIntoPlanes(frame, region, scale, offset, r, r + model.area(), r + 2 * model.area(), scratch);
        double worst = 0;
        int inside = 0, outside = 0;
        for (int y = 0; y < model.height; ++y)
            for (int x = 0; x < model.width; ++x) {
                const int place = placeOf(m(0, 0) * x + m(0, 1) * y + m(0, 2), m(1, 0) * x + m(1, 1) * y + m(1, 2),
                                          frame.cols, frame.rows);
                inside += place > 0;
                outside += place < 0;
                for (int c = 0; c < 3 && place != 0; ++c) {
                    // Plane 2 - c pairs BGR channel c with the planes in R, G, B order: blue is
                    // checked against the third plane.
                    const float v = planes[static_cast<std::size_t>((2 - c) * model.area() + y * model.width + x)];
                    const double level = (v - offset) * 255.0 / scale;
                    // Samples outside the source must decode to level 0, that is v equal to
                    // offset.
                    const double want = place > 0 ? expected.at<cv::Vec3b>(y, x)[c] : 0.0;
                    worst = std::max(worst, std::abs(level - want));
                }
            }
        EXPECT_LT(worst, 1.6) << model;
        EXPECT_GT(inside, model.area() / 2);
        // The turned region and the letterboxed one, whose region is taller than the 240-row
        // frame, must yield some outside samples; the stretched one is not checked for this.
        if (region.angle != 0 || region.size.height > frame.rows) EXPECT_GT(outside, 0);
    }
}

TEST(AffineSampling, ProbabilitiesIntoFrameMatchWarpAffineOnBothPaths) {
    const cv::Size model(64, 36);
    cv::Mat probabilities(model, CV_32F);
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x)
            probabilities.at<float>(y, x) = 0.5f + 0.5f * std::sin(x * 0.2f) * std::cos(y * 0.3f);
    const cv::Size frame(300, 200);
    FrameSamplingScratch scratch;
    // Angle 0 takes the separable path; a hair's turn takes the per-pixel one.
    for (const float angle : {0.0f, 1e-6f, 0.4f}) {
        const ModelRegion region = turnedRegion({140, 110}, {260, 170}, angle, model);
        cv::Mat ours(frame, CV_8U), expected;
        sampleProbabilitiesIntoFrame(probabilities.ptr<float>(), region, ours, scratch);
        cv::Mat scaled;
        // Probabilities in 0..1 are scaled by 255 so the float warp can be rounded and compared
        // with the 8-bit output.
        probabilities.convertTo(scaled, CV_32F, 255.0);
        const cv::Matx23d m = region.modelToFrameIndices();
        cv::warpAffine(scaled, expected, cv::Mat(m), frame, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        // Extending the 2 x 3 matrix with a 0 0 1 row lets it be inverted, so each frame pixel is
        // mapped back to model coordinates for placeOf.
        cv::Matx33d full(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), 0, 0, 1);
        const cv::Matx33d back = full.inv();
        int worst = 0, inside = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const int place = placeOf(back(0, 0) * x + back(0, 1) * y + back(0, 2),
                                          back(1, 0) * x + back(1, 1) * y + back(1, 2), model.width, model.height);
                if (place == 0) continue;
                inside += place > 0;
                // Frame pixels that map outside the model must be 0; borderline ones were skipped
                // above.
                const int want = place > 0 ? cvRound(expected.at<float>(y, x)) : 0;
                worst = std::max(worst, std::abs(ours.at<uint8_t>(y, x) - want));
            }
        EXPECT_LE(worst, 1) << "angle " << angle;
        EXPECT_GT(inside, frame.area() / 2);
    }
}

TEST(AffineSampling, FarAwayOrDegenerateCoordinatesReadAsOutside) {
    const cv::Mat frame(4, 1, CV_8UC3, cv::Scalar(200, 200, 200));
    // Every plane starts at -5, so each value read as 0 afterwards must have been written by a
    // sample that fell outside.
    std::vector<float> planes(16 * 3, -5.0f);
    float* r = planes.data();
    FrameSamplingScratch scratch;
    // With scale 1 and offset 0 an outside sample is exactly 0; centres at ±1e30 are tried
    // unturned and turned by 0.5.
    sampleFrameIntoPlanes(frame, turnedRegion({1e30f, -1e30f}, {1, 1}, 0, {4, 4}), 1.0f, 0.0f, r, r + 16, r + 32,
                          scratch);
    sampleFrameIntoPlanes(frame, turnedRegion({1e30f, -1e30f}, {1, 1}, 0.5f, {4, 4}), 1.0f, 0.0f, r, r + 16, r + 32,
                          scratch);
    for (float v : planes) EXPECT_EQ(0.0f, v);
    // A one-pixel-wide frame stretched: every sample reads its column.
    sampleFrameIntoPlanes(frame, stretchRegion(frame.size(), {4, 4}), 1.0f, 0.0f, r, r + 16, r + 32, scratch);
    // A 200 level reads back as 200 / 255 at scale 1 and offset 0.
    for (float v : planes) EXPECT_NEAR(200.0f / 255, v, 1e-5);
}

}  // namespace
}  // namespace quexal::core
