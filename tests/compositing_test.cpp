// The pure pieces of background replacement: edge tables, the compositing
// rule, the layer blend, outlines, barrier and fill.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/imgproc.hpp>

#include "background/compositing.h"
#include "background/segmentation.h"

namespace quexal::core::bkg {
namespace {

// The two feather weights at each index sum to one, as 0.9848077297 + 0.0151922703 shows. The halo
// alphas rise to 255 at index 15 and fall back symmetrically, 26 at both 1 and 29, and are 0 at
// index 0 and from 30 on.
TEST(EdgeTable, FeatherWeightsAndHaloAlphasFollowTheirCurves) {
    const EdgeTable& t = edgeTable();
    EXPECT_FLOAT_EQ(0.9848077297f, t.cameraWeight[1]);
    EXPECT_FLOAT_EQ(0.0151922703f, t.backgroundWeight[1]);
    EXPECT_LT(t.cameraWeight[9], 1e-16f);  // cos(pi / 2) in floating point
    EXPECT_EQ(1.0f, t.backgroundWeight[9]);
    EXPECT_EQ(0.0f, t.cameraWeight[10]);
    EXPECT_EQ(26, t.haloAlpha[1]);
    EXPECT_EQ(255, t.haloAlpha[15]);
    EXPECT_EQ(26, t.haloAlpha[29]);
    EXPECT_EQ(0, t.haloAlpha[30]);  // sin(pi) is a hair below 0
    EXPECT_EQ(0, t.haloAlpha[31]);
    EXPECT_EQ(0, t.haloAlpha[0]);
}

TEST(Feather, TruncatesTheDoubleMix) {
    const EdgeTable& t = edgeTable();
    // Mixes one camera byte with one background byte, using the weights of matte value m.
    auto mix = [&](uint8_t c, uint8_t b, int m) {
        return featherChannel(c, b, t.cameraWeight[m], t.backgroundWeight[m]);
    };
    // 255 * 0.9848 is about 251.1, truncated to 251.
    EXPECT_EQ(251, mix(255, 0, 1));
    EXPECT_EQ(198, mix(200, 100, 1));
    // At m = 4, 200 * cameraWeight + 100 * backgroundWeight comes to about 176.6, so the mix
    // truncates rather than rounds. Swapping the bytes gives about 123.4.
    EXPECT_EQ(176, mix(200, 100, 4));
    EXPECT_EQ(123, mix(100, 200, 4));
    EXPECT_EQ(100, mix(200, 100, 9));  // m = 9 is all background
    EXPECT_EQ(200, mix(200, 200, 4));
}

TEST(HaloColour, TakesBlueGreenRedFromTheLowThreeBytes) {
    // The lowest byte becomes red, the next green and the third blue, so 0xFF is pure red.
    const HaloColour red = haloColourFrom(0xFF);
    EXPECT_EQ(0, red.blue);
    EXPECT_EQ(0, red.green);
    EXPECT_EQ(255, red.red);
    // The top byte 0xAA is dropped.
    const HaloColour c = haloColourFrom(0xAA112233u);
    EXPECT_EQ(0x11, c.blue);
    EXPECT_EQ(0x22, c.green);
    EXPECT_EQ(0x33, c.red);
}

// One pixel per interesting matte value; camera (200, 100, 50) over
// background (10, 20, 30).
struct MatteRow {
    // One matte value per pixel: 0, the first feathered value 1, 9 and 10 on either side of the
    // background edge, the halo peak 15, the last coloured value 30, and two values above it.
    std::vector<uint8_t> matte = {0, 1, 9, 10, 15, 30, 31, 50};
    std::vector<uint8_t> camera, output, layer;
    MatteRow() {
        for (std::size_t i = 0; i < matte.size(); ++i) {
            camera.insert(camera.end(), {200, 100, 50});
            output.insert(output.end(), {10, 20, 30});
        }
        // The halo layer has four bytes per pixel and starts all zero, so untouched pixels read as
        // zero.
        layer.assign(matte.size() * 4, 0);
    }
    int n() const { return static_cast<int>(matte.size()); }
    // Copies the three output bytes of pixel i.
    std::vector<uint8_t> pixel(int i) const { return {&output[i * 3], &output[i * 3 + 3]}; }
};

TEST(CompositeMatte, FeathersTheEdgeBandWithoutHalo) {
    MatteRow row;
    compositeMatte(row.matte.data(), row.camera.data(), row.output.data(), row.n(), false,
                   haloColourFrom(0xFF), row.layer.data());
    EXPECT_EQ((std::vector<uint8_t>{200, 100, 50}), row.pixel(0));
    // Matte 1 feathers the camera toward the background: 200 * 0.9848 + 10 * 0.0152 truncates to
    // 197, and likewise 98 and 49.
    EXPECT_EQ((std::vector<uint8_t>{197, 98, 49}), row.pixel(1));
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30}), row.pixel(2));
    for (int i = 3; i < row.n(); ++i) EXPECT_EQ((std::vector<uint8_t>{10, 20, 30}), row.pixel(i));
    // Without the halo, the layer is never written.
    EXPECT_EQ(std::vector<uint8_t>(row.layer.size(), 0), row.layer);
}

TEST(CompositeMatte, HaloKeepsTheCameraUnfeatheredAndColoursTheBand) {
    MatteRow row;
    // 0x00FF8040 gives blue 0xFF, green 0x80 and red 0x40, which the layer stores in that order,
    // followed by the alpha byte.
    compositeMatte(row.matte.data(), row.camera.data(), row.output.data(), row.n(), true,
                   haloColourFrom(0x00FF8040), row.layer.data());
    const std::vector<uint8_t> camera = {200, 100, 50}, background = {10, 20, 30};
    const uint8_t expectedAlpha[] = {0, 26, 206, 220, 255, 0, 0, 0};
    for (int i = 0; i < row.n(); ++i) {
        // With the halo on, matte values up to 9 keep the camera pixel unfeathered, and anything
        // higher takes the background.
        EXPECT_EQ(row.matte[i] <= 9 ? camera : background, row.pixel(i)) << "m " << +row.matte[i];
        const uint8_t* h = &row.layer[i * 4];
        EXPECT_EQ(expectedAlpha[i], h[3]) << "m " << +row.matte[i];
        // Colour bytes are written for matte values 1 to 30, even where the alpha is 0, as at 30.
        const bool coloured = row.matte[i] >= 1 && row.matte[i] <= 30;
        EXPECT_EQ(coloured ? 0xFF : 0, h[0]);
        EXPECT_EQ(coloured ? 0x80 : 0, h[1]);
        EXPECT_EQ(coloured ? 0x40 : 0, h[2]);
    }
}

TEST(BlendRgba, UsesFloatWeightsAndTruncates) {
    // layer (blue, green, red, alpha) over image pixels.
    std::vector<uint8_t> layer = {9,   9,   9, 0,  200, 0,   255, 255, 0,   200,
                                  255, 128, 0, 77, 200, 254, 255, 77,  200, 1};
    std::vector<uint8_t> image = {1, 2, 3, 1, 2, 3, 255, 100, 0, 255, 77, 100, 0, 77, 100};
    blendRgba(layer.data(), image.data(), 5, 1);
    // Alpha 0 keeps the image and alpha 255 takes the layer. At alpha 128, layer blue 0 over image
    // blue 255 gives 126 rather than 127, and green 200 over 100 gives about 150.2, truncated to
    // 150.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 200, 0, 255, 126, 150, 128, 0, 77, 199, 1, 77, 100}),
              image);
}

TEST(BlendRgba, RefusesNullAndEmptySizes) {
    // Each refused call must leave the image at 7; an accepted call with this opaque white layer
    // would turn it to 255.
    std::vector<uint8_t> layer(8, 255), image(6, 7);
    blendRgba(nullptr, image.data(), 2, 1);
    blendRgba(layer.data(), nullptr, 2, 1);
    blendRgba(layer.data(), image.data(), 0, 1);
    blendRgba(layer.data(), image.data(), 2, 0);
    blendRgba(layer.data(), image.data(), -2, 1);
    EXPECT_EQ(std::vector<uint8_t>(6, 7), image);
}

TEST(EnoughBackground, FifteenPercentIsEnough) {
    // 46080 is exactly 15 percent of 640 * 480 = 307200, so one pixel fewer fails.
    EXPECT_TRUE(enoughBackground(46080, 640 * 480));
    EXPECT_FALSE(enoughBackground(46079, 640 * 480));
    EXPECT_TRUE(enoughBackground(640 * 480, 640 * 480));
    EXPECT_FALSE(enoughBackground(0, 640 * 480));
}

TEST(ChainLength, CountsTheStepsAroundTheOutline) {
    // A single point has no steps.
    EXPECT_EQ(0, chainLength({{5, 5}}));
    EXPECT_EQ(36, chainLength({{0, 0}, {0, 9}, {9, 9}, {9, 0}}));  // 10 x 10 square
    // Each side of the diamond is four diagonal steps, each counted as one, so 4 * 4 = 16.
    EXPECT_EQ(16, chainLength({{4, 0}, {0, 4}, {4, 8}, {8, 4}}));  // diagonal diamond
    EXPECT_EQ(2, chainLength({{0, 0}, {1, 0}}));                   // two-pixel line, out and back
}

// The outlines the old chain-code calls give: contours as Freeman chains,
// approximated with the simple method from 190 points on, kept above a
// closed perimeter of 200 and drawn at thickness 3. OpenCV still ships
// them, so they serve as the reference here.
cv::Mat chainCodeOutlines(const cv::Mat& blobs) {
    // cvFindContours changes the image it searches, so it works on a clone.
    cv::Mat work = blobs.clone();
    CvMemStorage* storage = cvCreateMemStorage(0);
    IplImage image = cvIplImage(work);
    CvSeq* first = nullptr;
    cvFindContours(&image, storage, &first, sizeof(CvContour), CV_RETR_EXTERNAL, CV_CHAIN_CODE,
                   cvPoint(0, 0));
    // The reference canvas starts white, and the outlines are drawn in 0.
    cv::Mat canvas(blobs.size(), CV_8UC1, cv::Scalar(255));
    IplImage target = cvIplImage(canvas);
    for (CvSeq* c = first; c != nullptr; c = c->h_next) {
        CvSeq* a = cvApproxChains(c, storage, CV_CHAIN_APPROX_SIMPLE, 0, 190, 1);
        if (a != nullptr && cvArcLength(a, CV_WHOLE_SEQ, 1) > 200.0)
            cvDrawContours(&target, a, cvScalarAll(0), cvScalarAll(255), -1, 3, 8, cvPoint(0, 0));
    }
    // Releasing the storage frees every contour and approximation made in it, so it must come
    // after the drawing.
    cvReleaseMemStorage(&storage);
    return canvas;
}

TEST(DrawLargeOutlines, MatchesTheChainCodeOutlinesOnRandomBlobs) {
    // A fixed seed makes all 60 trials repeatable.
    std::mt19937 rng(7);
    int outlined = 0;
    for (int trial = 0; trial < 60; ++trial) {
        cv::Mat blobs(120, 160, CV_8UC1, cv::Scalar(0));
        for (int k = 0; k < 6; ++k) {
            cv::ellipse(blobs, cv::Point(rng() % 160, rng() % 120),
                        cv::Size(3 + rng() % 40, 3 + rng() % 40), rng() % 180, 0, 360,
                        cv::Scalar(255), cv::FILLED);
            // Rectangles cut holes of 0 on odd trials and paint 128 on even ones; cvFindContours
            // treats any nonzero value as foreground.
            cv::rectangle(blobs, cv::Rect(rng() % 160, rng() % 120, rng() % 30, rng() % 30),
                          cv::Scalar(trial % 2 ? 0 : 128), cv::FILLED);
        }
        const cv::Mat expected = chainCodeOutlines(blobs);
        // Prefilled with 7, which is neither outline nor background, so any pixel
        // drawLargeOutlines leaves unwritten shows up as a difference.
        cv::Mat canvas(blobs.size(), CV_8UC1, cv::Scalar(7));
        drawLargeOutlines(blobs, canvas);
        ASSERT_EQ(0, cv::countNonZero(expected != canvas)) << "trial " << trial;
        outlined += cv::countNonZero(canvas == 0) > 0;
    }
    // More than half the trials must draw some outline, so the match is not just two blank
    // canvases.
    EXPECT_GT(outlined, 30);
}

TEST(DrawLargeOutlines, SmallBlobsLeaveNoTrace) {
    // The canvas is left uninitialised, so finding every pixel at 255 also shows that
    // drawLargeOutlines writes the whole canvas.
    cv::Mat blobs(120, 160, CV_8UC1, cv::Scalar(0)), canvas(120, 160, CV_8UC1);
    cv::rectangle(blobs, cv::Rect(20, 20, 40, 40), cv::Scalar(255), cv::FILLED);  // 156 steps
    cv::circle(blobs, cv::Point(120, 60), 25, cv::Scalar(255), cv::FILLED);       // ~150 px
    drawLargeOutlines(blobs, canvas);
    EXPECT_EQ(canvas.total(), static_cast<std::size_t>(cv::countNonZero(canvas == 255)));
}

TEST(DrawLargeOutlines, BlobAtTheFrameEdgeIsOutlinedInsideTheBorder) {
    cv::Mat blobs(120, 160, CV_8UC1, cv::Scalar(0)), canvas(120, 160, CV_8UC1);
    cv::rectangle(blobs, cv::Rect(30, 40, 100, 80), cv::Scalar(255), cv::FILLED);  // to the bottom
    drawLargeOutlines(blobs, canvas);
    EXPECT_EQ(0, canvas.at<uint8_t>(118, 80));  // the cleared last row is one inside
    // Row 40 is the rectangle's top edge.
    EXPECT_EQ(0, canvas.at<uint8_t>(40, 80));
    EXPECT_EQ(255, canvas.at<uint8_t>(80, 80));  // the inside stays open
}

TEST(BarrierRow, CountsFromTheHostsFirstRow) {
    // A cut of 0 gives no barrier in either direction.
    EXPECT_FALSE(barrierRow(0, 480, 0).has_value());
    EXPECT_FALSE(barrierRow(0, 480, 1).has_value());
    // 50 percent of 480 is 240.
    EXPECT_EQ(240, barrierRow(50, 480, 0));
    EXPECT_EQ(336, barrierRow(30, 480, 1));  // 70 % from the top
    EXPECT_EQ(2, barrierRow(1, 241, 0));     // 2.41 truncates
    EXPECT_EQ(-2, barrierRow(-1, 241, 0));   // toward zero
    // With reverse set, 100 percent lands on row 0.
    EXPECT_EQ(0, barrierRow(100, 480, 1));
}

TEST(BarrierRow, FarOutPercentagesStayOutsideTheFrame) {
    for (int32_t cut : {INT_MAX, INT_MIN, INT_MIN + 1, 1000000, -1000000, 101, -101})
        for (int32_t reverse : {0, 1}) {
            // Every cut here is nonzero, so each one yields a row.
            const int row = *barrierRow(cut, 480, reverse);
            cv::Mat canvas(480, 64, CV_8UC1, cv::Scalar(255));
            drawBarrier(canvas, row);
            // Only rows from -1 to 480 may draw into the canvas; further out, nothing may be
            // drawn.
            const bool inside = row >= -1 && row <= 480;
            if (!inside) EXPECT_EQ(0, cv::countNonZero(canvas == 0)) << cut << " " << reverse;
            // Whatever the cut, even INT_MIN, the row stays within 16 of the frame.
            EXPECT_GE(row, -16);
            EXPECT_LE(row, 480 + 16);
        }
}

TEST(FillFromTopCorners, FillsFromBothCornersWhenTheFirstStopsShort) {
    cv::Mat open(40, 60, CV_8UC1, cv::Scalar(255));
    // With nothing in the way, the first fill paints all 40 * 60 = 2400 pixels with 50.
    EXPECT_EQ(2400.0, fillFromTopCorners(open));
    EXPECT_EQ(0, cv::countNonZero(open != 50));

    // A wall from top to bottom: the left fill stops at it, the right adds.
    cv::Mat walled(40, 60, CV_8UC1, cv::Scalar(255));
    walled.col(20).setTo(0);
    // The wall's 40 pixels are the only ones left unpainted.
    EXPECT_EQ(2400.0 - 40, fillFromTopCorners(walled));
    EXPECT_EQ(40, cv::countNonZero(walled == 0));

    // A barrier across the width: only what is above it is background.
    cv::Mat barred(40, 60, CV_8UC1, cv::Scalar(255));
    drawBarrier(barred, 20);
    const double area = fillFromTopCorners(barred);
    // The returned area equals the number of pixels painted 50.
    EXPECT_EQ(area, cv::countNonZero(barred == 50));
    EXPECT_EQ(255, barred.at<uint8_t>(39, 30));
    // The fill stays above the barrier, so it covers less than all of rows 0 to 19.
    EXPECT_LT(area, 60 * 20);
}

TEST(FillFromTopCorners, ACoveredCornerFloodsTheOutlineInstead) {
    cv::Mat canvas(40, 60, CV_8UC1, cv::Scalar(255));
    cv::rectangle(canvas, cv::Rect(0, 0, 10, 10), cv::Scalar(0), 1);  // outline through (0, 0)
    const double area = fillFromTopCorners(canvas);
    // A 10 by 10 outline has 4 * 10 - 4 = 36 pixels.
    EXPECT_EQ(36 + 2400 - 100, area);  // the 36 outline pixels, then the right-hand fill
    // Neither fill reaches the inside of the square.
    EXPECT_EQ(255, canvas.at<uint8_t>(5, 5));
}

TEST(MakeMatte, ZeroesWhatWasNotFilledAndBlurs) {
    cv::Mat canvas(30, 30, CV_8UC1, cv::Scalar(50));
    // Rows 15 to 29 stay 255, the part no fill reached, and row 14 is set to 0.
    canvas(cv::Rect(0, 15, 30, 15)).setTo(255);
    canvas.row(14).setTo(0);
    // Pixels other than 50 become 0, then the matte is blurred, so only the band around row 14
    // takes values in between.
    makeMatte(canvas);
    EXPECT_EQ(50, canvas.at<uint8_t>(0, 0));
    EXPECT_EQ(0, canvas.at<uint8_t>(29, 29));
    EXPECT_EQ(0, canvas.at<uint8_t>(21, 10));  // window entirely below
    EXPECT_EQ(50, canvas.at<uint8_t>(7, 10));  // window entirely above
    // Row 14 mixes the 50s above it with the zeros below.
    const int edge = canvas.at<uint8_t>(14, 10);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 50);
}

}  // namespace
}  // namespace quexal::core::bkg
