// The fused row loops of the segmentation against the OpenCV steps they
// replace, byte for byte: on photos, noise and flat scenes, at odd sizes.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "background/reference_segmenter.h"
#include "background/row_kernels.h"
#include "background/segmentation.h"
#include "test_support.h"

namespace quexal::core {
namespace {

using namespace bkg;

// Sizes from one pixel up, several smaller than a 5 x 5 window, so border handling and short rows
// of the fused loops are exercised.
const std::vector<cv::Size> kOddSizes = {{1, 1}, {2, 3}, {5, 4}, {7, 13}, {61, 37}, {317, 239}};

// Uniform bytes 0..255 in every channel; equal seeds give equal images, so each case is
// reproducible.
cv::Mat noise(cv::Size size, int seed) {
    cv::Mat m(size, CV_8UC3);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The fused blur must match this: OpenCV's normalised box blur with replicated borders.
cv::Mat stockBlur(const cv::Mat& src) {
    cv::Mat out;
    cv::blur(src, out, cv::Size(kFrameBlurSize, kFrameBlurSize), cv::Point(-1, -1),
             cv::BORDER_REPLICATE);
    return out;
}

// NORM_INF is the largest absolute element difference, so zero means byte-for-byte equality; size
// and type are checked first because norm needs them equal.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The comparisons as whole-image steps: absolute difference, grey,
// threshold, for the frame, the frame + 12 and then - 24; their union.
cv::Mat stockUnion(cv::Mat blurred, const cv::Mat& plain, const cv::Mat& bright,
                   const cv::Mat& dark) {
    cv::Mat difference, mask, all;
    auto compare = [&](const cv::Mat& reference) {
        cv::absdiff(reference, blurred, difference);
        cv::cvtColor(difference, mask, cv::COLOR_BGR2GRAY);
        cv::threshold(mask, mask, kDifferenceThreshold, 255, cv::THRESH_BINARY);
        // Each threshold mask holds only 0 or 255, and 8-bit addition saturates at 255, so the sum
        // is their union.
        all = all.empty() ? mask.clone() : all + mask;
    };
    compare(plain);
    // cv::add saturates, so a shifted level clamps at 0 or 255 rather than wrapping; the third
    // shift is added to the already shifted image.
    cv::add(blurred, cv::Scalar::all(kSecondComparisonShift), blurred);
    compare(bright);
    cv::add(blurred, cv::Scalar::all(kThirdComparisonShift), blurred);
    compare(dark);
    return all;
}

cv::Mat fusedBlur(const cv::Mat& src) {
    cv::Mat out(src.size(), CV_8UC3);
    boxBlur5(src, out);
    return out;
}

cv::Mat fusedUnion(const cv::Mat& blurred, const cv::Mat& plain, const cv::Mat& bright,
                   const cv::Mat& dark) {
    cv::Mat out(blurred.size(), CV_8UC1);
    differenceUnion(blurred, plain, bright, dark, out);
    return out;
}

TEST(BoxBlur5, MatchesTheStockBlurForEveryWindowSumAndAtOddSizes) {
    // One 5 x 5 block per window sum 0..25 * 255, each centre seeing exactly
    // its own block.
    constexpr int kSums = 25 * 255 + 1;
    // Five rows by 5 * 6376 = 31880 columns: one block for each window sum.
    cv::Mat blocks(5, 5 * kSums, CV_8UC3);
    // Block s holds s / 25 everywhere plus one on its first s % 25 pixels: for s = 52 that is 2 on
    // 23 pixels and 3 on 2, summing to 52; s = 6375 gives 255 throughout.
    for (int s = 0; s < kSums; ++s)
        for (int j = 0; j < 25; ++j)
            blocks.at<cv::Vec3b>(j / 5, 5 * s + j % 5) = cv::Vec3b::all(s / 25 + (j < s % 25));
    // Agreement on all 6376 sums means the fused division of every possible window sum matches
    // OpenCV's.
    EXPECT_TRUE(same(stockBlur(blocks), fusedBlur(blocks)));

    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    EXPECT_TRUE(same(stockBlur(photo), fusedBlur(photo)));
    for (const cv::Size& size : kOddSizes) {
        // The area seeds the noise, so each size gets its own reproducible image.
        const cv::Mat n = noise(size, size.area());
        EXPECT_TRUE(same(stockBlur(n), fusedBlur(n))) << size;
    }
}

TEST(DifferenceUnion, MatchesTheThreeStockComparisons) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    cv::Mat shifted;
    // A gain and offset change of the photo, x * 0.9 + 14 saturated to 8 bits: 200 becomes 194.
    photo.convertTo(shifted, CV_8UC3, 0.9, 14);
    for (const cv::Mat& reference : {photo, shifted, noise(photo.size(), 3)}) {
        cv::Mat bright, dark;
        // The reference shifted up and down by kReferenceShift, saturating, as stockSegment
        // prepares it.
        cv::add(reference, cv::Scalar::all(kReferenceShift), bright);
        cv::subtract(reference, cv::Scalar::all(kReferenceShift), dark);
        const cv::Mat frame = stockBlur(photo);
        EXPECT_TRUE(same(stockUnion(frame, reference, bright, dark),
                         fusedUnion(frame, reference, bright, dark)));
    }
    // Unrelated references and frames cover every pair of levels.
    for (const cv::Size& size : kOddSizes) {
        const cv::Mat f = noise(size, 1), a = noise(size, 2), b = noise(size, 3),
                      c = noise(size, 4);
        EXPECT_TRUE(same(stockUnion(f, a, b, c), fusedUnion(f, a, b, c))) << size;
    }
}

// The whole segmentation as whole-image OpenCV steps, as it was before the
// fused loops: the matte and the filled area.
double stockSegment(const cv::Mat& frame, const cv::Mat& snapshot, cv::Mat& matte) {
    // Blurred snapshot and its bright and dark copies, compared against the blurred frame to give
    // the union of differences.
    const cv::Mat reference = stockBlur(snapshot);
    cv::Mat bright, dark;
    cv::add(reference, cv::Scalar::all(kReferenceShift), bright);
    cv::subtract(reference, cv::Scalar::all(kReferenceShift), dark);
    cv::Mat grown = stockUnion(stockBlur(frame), reference, bright, dark);
    // The default 3 x 3 kernel grows the mask by one pixel, and a 3 x 3 box blur then softens its
    // edge before the outlines are drawn.
    cv::dilate(grown, grown, cv::Mat());
    cv::blur(grown, grown, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    matte.create(frame.size(), CV_8UC1);
    drawLargeOutlines(grown, matte);
    // The filled area answered here must equal the segmenter's backgroundArea exactly.
    const double area = fillFromTopCorners(matte);
    makeMatte(matte);
    return area;
}

TEST(Segmentation, MatteIsTheStockPipelinesOnPhotosAndSyntheticScenes) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    struct Case {
        cv::Mat snapshot, frame;
    };
    std::vector<Case> cases;
    cv::Mat flipped;
    cv::flip(photo, flipped, 1);
    // A mirrored photo as the frame: the same content as the snapshot, in other places.
    cases.push_back({photo, flipped});
    cv::Mat scene = photo.clone();
    // A solid block standing in for a figure, reaching the bottom edge (90 + 150 = 240).
    cv::rectangle(scene, cv::Rect(60, 90, 190, 150), cv::Scalar(30, 200, 90), cv::FILLED);
    cases.push_back({photo, scene});
    // Sizes that differ from the photo, with a half-ellipse centred on the bottom edge as the
    // figure.
    for (const cv::Size& size : {cv::Size(333, 251), cv::Size(641, 479)}) {
        cv::Mat snapshot, frame;
        cv::resize(photo, snapshot, size);
        frame = snapshot.clone();
        cv::ellipse(frame, {size.width / 2, size.height}, {size.width / 4, size.height * 3 / 4}, 0,
                    0, 360, cv::Scalar(200, 40, 40), cv::FILLED);
        cases.push_back({snapshot, frame});
    }
    for (const Case& c : cases) {
        const cv::Size size = c.frame.size();
        // Rows top first (reverseRows 0) and a positive pixelCount, so the geometry counts as
        // accepted and the segmenter can allocate.
        const FrameGeometry geometry{size.width, size.height, size.width * size.height, 0};
        ReferenceDifferencing segmenter(geometry);
        ASSERT_TRUE(segmenter.allocate());
        segmenter.takeReference(c.snapshot);
        const Matte matte = segmenter.segment(c.frame, 0);
        cv::Mat expected;
        // The area is compared exactly as a double, and the matte must match byte for byte.
        EXPECT_EQ(stockSegment(c.frame, c.snapshot, expected), matte.backgroundArea) << size;
        EXPECT_TRUE(same(expected, matte.values)) << size;
    }
}

}  // namespace
}  // namespace quexal::core
