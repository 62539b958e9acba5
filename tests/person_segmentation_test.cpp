// The person segmentation on composites of a real person over real scenes:
// replacement and blur without a snapshot, steadiness against the raw
// model, switching and re-init, a missing model, and no allocation per frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "background/person/person_segmenter.h"
#include "models/network_runner.h"
#include "models/person_mask.h"
#include "quexal/quexal.hpp"
#include "counting_allocator.h"
#include "test_support.h"

namespace quexal::core {
namespace {

const cv::Size kSize(640, 360);

cv::Mat samplePhoto(const std::string& name) {
    return cv::imread(std::string(QUEXAL_TEST_DATA) + "/../../data/sample/" + name, cv::IMREAD_COLOR);
}

// The astronaut cut out of her portrait (the alpha checked by eye), at the
// frame height, `shift` pixels right of centre over `backdrop`, with sensor
// noise of sigma 3; `truth` is where the pasted alpha is over half.
struct Composite {
    cv::Mat frame, truth;
};
Composite composite(const cv::Mat& backdrop, int shift, cv::RNG& rng, double gain = 1.0) {
    const cv::Mat person = test::loadPhoto("astronaut_320x240.png");
    const cv::Mat cut = cv::imread(std::string(QUEXAL_TEST_DATA) + "/astronaut_alpha_320x240.png",
                                   cv::IMREAD_GRAYSCALE);
    cv::Mat scene, big, alpha;
    cv::resize(backdrop, scene, kSize, 0, 0, cv::INTER_AREA);
    const cv::Size personSize(person.cols * kSize.height / person.rows, kSize.height);
    cv::resize(person, big, personSize);
    cv::resize(cut, alpha, personSize);
    cv::Mat full(kSize, CV_8U, cv::Scalar(0));
    const cv::Rect at((kSize.width - personSize.width) / 2 + shift, 0, personSize.width, personSize.height);
    alpha.copyTo(full(at));
    cv::Mat placed = scene.clone();
    big.copyTo(placed(at));
    cv::Mat weight, out;
    cv::cvtColor(full, weight, cv::COLOR_GRAY2BGR);
    weight.convertTo(weight, CV_32FC3, 1 / 255.0);
    cv::Mat a, b;
    placed.convertTo(a, CV_32FC3);
    scene.convertTo(b, CV_32FC3);
    out = (a.mul(weight) + b.mul(cv::Scalar::all(1) - weight)) * gain;
    cv::Mat noise(kSize, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3.0);
    out += noise;
    Composite c;
    out.convertTo(c.frame, CV_8UC3);
    c.truth = full >= 128;
    return c;
}

double iou(const cv::Mat& kept, const cv::Mat& truth) {
    return cv::countNonZero(kept & truth) / double(cv::countNonZero(kept | truth));
}

FrameGeometry geometryOf(cv::Size size) {
    FrameGeometry g;
    g.width = size.width, g.height = size.height, g.pixelCount = size.area();
    return g;
}

quexal::Session personSession(cv::Size size) {
    quexal::Session s;
    EXPECT_TRUE(s.init(QUEXAL_DATA_ROOT, size.width, size.height, RowOrder::TopDown));
    EXPECT_TRUE(s.setSegmentation(Segmentation::Person));
    return s;
}

TEST(PersonSegmentation, ReplacesAndBlursWithoutASnapshot) {
    cv::RNG rng(1);
    const Composite c = composite(samplePhoto("rocket_320x240.png"), 0, rng);
    quexal::Session s = personSession(kSize);
    const cv::Mat picture(kSize, CV_8UC3, cv::Scalar(255, 0, 255));
    ASSERT_EQ(QX_DONE, s.setBackgroundPicture(picture.data, picture.cols, picture.rows));
    cv::Mat out = c.frame.clone();
    ASSERT_EQ(BackgroundResult::Done, s.background(out.data));
    // Kept: the pixels still (nearly) the camera's.
    cv::Mat diff;
    cv::absdiff(out, c.frame, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_GT(iou(diff < 8, c.truth), 0.93);

    // The blur over a flat grey scene: the person's colours must not bleed
    // into the background next to them.
    EXPECT_EQ(QX_BKG_BLUR_OUT_OF_RANGE, s.setBackgroundBlur(0));
    EXPECT_EQ(QX_BKG_BLUR_OUT_OF_RANGE, s.setBackgroundBlur(101));
    const Composite grey = composite(cv::Mat(kSize, CV_8UC3, cv::Scalar(128, 128, 128)), 0, rng);
    for (int strength : {1, 100}) {
        ASSERT_EQ(QX_DONE, s.setBackgroundBlur(strength));
        out = grey.frame.clone();
        for (int i = 0; i < 3; ++i) out = grey.frame.clone(), s.background(out.data);
        cv::Mat near, ring;
        cv::dilate(grey.truth, near, cv::Mat(), {-1, -1}, 24);
        cv::dilate(grey.truth, ring, cv::Mat(), {-1, -1}, 8);
        near &= ~ring;  // 8 to 24 pixels outside the person
        cv::Mat off;
        cv::absdiff(out, cv::Scalar(128, 128, 128), off);
        EXPECT_LT(cv::mean(off, near)[0], 4.0) << "strength " << strength;
    }
    // Strength 100 leaves the scene unrecognisable: the texture of the launch pad is gone.
    out = c.frame.clone();
    s.background(out.data);
    cv::Mat laplace, away;
    cv::dilate(c.truth, away, cv::Mat(), {-1, -1}, 12);
    away = ~away;
    cv::Laplacian(out, laplace, CV_32F);
    cv::Laplacian(c.frame, diff, CV_32F);
    EXPECT_LT(cv::mean(cv::abs(laplace), away)[0], 0.3 * cv::mean(cv::abs(diff), away)[0]);
    // A picture replaces the blur again.
    ASSERT_EQ(QX_DONE, s.setBackgroundPicture(picture.data, picture.cols, picture.rows));
    out = c.frame.clone();
    s.background(out.data);
    EXPECT_EQ(cv::Vec3b(255, 0, 255), out.at<cv::Vec3b>(10, 10));
}

// A frame whose rows come top first is segmented and composited where it
// lies; one whose rows come bottom first goes through a copy. Both hosts
// see the same picture, byte for byte.
TEST(PersonSegmentation, TopFirstAndBottomFirstHostsSeeTheSamePicture) {
    cv::RNG rng(2);
    const cv::Mat frame = composite(samplePhoto("coffee_320x240.png"), 40, rng).frame;
    quexal::Session top = personSession(kSize), bottom;
    ASSERT_TRUE(bottom.init(QUEXAL_DATA_ROOT, kSize.width, kSize.height, RowOrder::BottomUp));
    ASSERT_TRUE(bottom.setSegmentation(Segmentation::Person));
    for (quexal::Session* s : {&top, &bottom}) ASSERT_EQ(QX_DONE, s->setBackgroundBlur(30));
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> topFrame = test::toHostFrame(frame, false), bottomFrame = test::toHostFrame(frame, true);
        ASSERT_EQ(BackgroundResult::Done, top.background(topFrame.data()));
        ASSERT_EQ(BackgroundResult::Done, bottom.background(bottomFrame.data()));
        const cv::Mat bottomRows(kSize, CV_8UC3, bottomFrame.data());
        EXPECT_EQ(test::toHostFrame(bottomRows, true), topFrame) << "frame " << i;
        EXPECT_NE(test::toHostFrame(frame, false), topFrame);
    }
}

TEST(PersonSegmentation, SteadierThanTheRawModelAndFollowsMotionLightAndPan) {
    const cv::Mat scene = samplePhoto("rocket_320x240.png");
    NetworkRunner raw(kSelfieSegmentationLandscape);
    ASSERT_EQ(ModelStatus::Ready, raw.load(QUEXAL_DATA_ROOT));
    PersonMaskDecoder decoder;
    cv::Mat rawMask, lastRaw, lastOurs;
    FrameGeometry geometry = geometryOf(kSize);
    PersonSegmenter ours(geometry);
    ours.setDataPath(QUEXAL_DATA_ROOT);
    ASSERT_EQ(ModelStatus::Ready, ours.loadModel());
    const ModelRegion region = stretchRegion(kSize, {256, 144});

    // A still person, sensor noise only: at most half the raw flicker.
    cv::RNG rng(2);
    double rawFlicker = 0, ourFlicker = 0;
    for (int i = 0; i < 8; ++i) {
        const Composite c = composite(scene, 0, rng);
        ASSERT_EQ(RunResult::Ran, raw.run(c.frame, region));
        decoder.decode(raw.output(0), region, kSize, rawMask);
        const cv::Mat alpha = ours.segment(c.frame, 0).values;
        if (i > 0) {
            rawFlicker += cv::norm(rawMask, lastRaw, cv::NORM_L1);
            ourFlicker += cv::norm(alpha, lastOurs, cv::NORM_L1);
        }
        rawMask.copyTo(lastRaw);
        alpha.copyTo(lastOurs);
    }
    EXPECT_LE(ourFlicker, 0.5 * rawFlicker);

    // Moving 8 pixels a frame, the kept region stays on the person, within
    // 0.01 of the raw model's IoU.
    for (int i = 0; i < 8; ++i) {
        const Composite c = composite(scene, 8 * i, rng);
        ASSERT_EQ(RunResult::Ran, raw.run(c.frame, region));
        decoder.decode(raw.output(0), region, kSize, rawMask);
        const double ourIou = iou(ours.segment(c.frame, 0).values >= 128, c.truth);
        EXPECT_GE(ourIou, 0.9) << "frame " << i;
        EXPECT_GE(ourIou, iou(rawMask >= 128, c.truth) - 0.01) << "frame " << i;
    }
    // A whole-frame gain changes little (the reference differencing would lose the person).
    ours.reset();
    const double plain = iou(ours.segment(composite(scene, 0, rng).frame, 0).values >= 128,
                             composite(scene, 0, rng).truth);
    for (double gain : {0.6, 1.4}) {
        ours.reset();
        const Composite c = composite(scene, 0, rng, gain);
        EXPECT_NEAR(plain, iou(ours.segment(c.frame, 0).values >= 128, c.truth), 0.02) << "gain " << gain;
    }
}

// The whole frame's work allocates no more than the model's own forward
// does (OpenCV's layers are not ours to count).
TEST(PersonSegmentation, AllocatesNothingPerFrameBeyondTheForward) {
    cv::RNG rng(3);
    const Composite c = composite(samplePhoto("rocket_320x240.png"), 0, rng);
    quexal::Session s = personSession(kSize);
    ASSERT_EQ(QX_DONE, s.setBackgroundBlur(30));
    cv::Mat out = c.frame.clone();
    s.background(out.data);
    s.background(out.data, 0x00FF00, 80);  // the halo's row buffer too
    NetworkRunner bare(kSelfieSegmentationLandscape);
    ASSERT_EQ(ModelStatus::Ready, bare.load(QUEXAL_DATA_ROOT));
    bare.forward();

    static test::CountingAllocator counting;
    cv::MatAllocator* const usual = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(&counting);
    counting.count = 0;
    for (int i = 0; i < 3; ++i) bare.forward();
    const int forwardOnly = counting.count;
    counting.count = 0;
    for (int i = 0; i < 3; ++i) {
        c.frame.copyTo(out);
        s.background(out.data, i == 1 ? 0x00FF00 : -1, 80);
    }
    const int frames = counting.count;
    cv::Mat::setDefaultAllocator(usual);
    EXPECT_EQ(forwardOnly, frames);
}

TEST(PersonSegmentation, SwitchesReinitsAndRefusesWithoutItsModel) {
    cv::RNG rng(4);
    const Composite c = composite(samplePhoto("rocket_320x240.png"), 0, rng);
    quexal::Session s = personSession(kSize);
    ASSERT_EQ(QX_DONE, s.setBackgroundBlur(20));
    cv::Mat out = c.frame.clone();
    EXPECT_EQ(BackgroundResult::Done, s.background(out.data));
    // Back to the reference differencing: no snapshot, so no background.
    ASSERT_TRUE(s.setSegmentation(Segmentation::Reference));
    out = c.frame.clone();
    EXPECT_EQ(BackgroundResult::NoReference, s.background(out.data));
    EXPECT_EQ(0, cv::norm(out, c.frame, cv::NORM_INF));
    // A snapshot makes blur work with it too; the person option again ignores it.
    ASSERT_EQ(QX_DONE, s.snapshot(c.frame.data, kSize.width, kSize.height));
    ASSERT_EQ(QX_DONE, s.setBackgroundBlur(20));
    EXPECT_NE(BackgroundResult::NoReference, s.background(out.data));
    ASSERT_TRUE(s.setSegmentation(Segmentation::Person));
    // Another size (portrait: the square model), bottom-up rows.
    cv::Mat tall;
    cv::resize(c.frame, tall, {240, 320});
    ASSERT_TRUE(s.init(QUEXAL_DATA_ROOT, tall.cols, tall.rows, RowOrder::BottomUp));
    ASSERT_EQ(QX_DONE, s.setBackgroundBlur(50));
    EXPECT_NE(BackgroundResult::NoReference, s.background(tall.data));

    // A data folder with the cascades but no models: refusals, frame untouched.
    const std::string folder = test::makeDataFolderWithout("none");
    quexal::Session bare;
    ASSERT_TRUE(bare.init(folder.c_str(), kSize.width, kSize.height, RowOrder::TopDown));
    ASSERT_TRUE(bare.setSegmentation(Segmentation::Person));
    EXPECT_EQ(QX_SET_BKG_REFUSED, bare.setBackgroundBlur(10));
    EXPECT_EQ(QX_SET_BKG_REFUSED, bare.setBackgroundPicture(c.frame.data, kSize.width, kSize.height));
    out = c.frame.clone();
    EXPECT_EQ(BackgroundResult::NoReference, bare.background(out.data));
    EXPECT_EQ(0, cv::norm(out, c.frame, cv::NORM_INF));
}

}  // namespace
}  // namespace quexal::core

namespace quexal::core {
namespace {

// Beside the stream: on a still scene each frame's mask is the frame
// before's, so the bytes are those of the synchronous run; a re-init and a
// destroy while the model runs are safe.
TEST(PersonSegmentation, AsyncGivesTheSameFramesOnAStillSceneAndStopsCleanly) {
    cv::RNG rng(5);
    const Composite c = composite(samplePhoto("rocket_320x240.png"), 0, rng);
    quexal::Session sync = personSession(kSize), async = personSession(kSize);
    ASSERT_TRUE(async.setAsyncSegmentation(true));
    for (quexal::Session* s : {&sync, &async}) ASSERT_EQ(QX_DONE, s->setBackgroundBlur(25));
    for (int i = 0; i < 4; ++i) {
        cv::Mat a = c.frame.clone(), b = c.frame.clone();
        ASSERT_EQ(BackgroundResult::Done, sync.background(a.data));
        ASSERT_EQ(BackgroundResult::Done, async.background(b.data));
        EXPECT_EQ(0, cv::norm(a, b, cv::NORM_INF)) << "frame " << i;
    }
    // A new size while a run is in progress, then gone while another runs.
    cv::Mat small;
    cv::resize(c.frame, small, {320, 180});
    ASSERT_TRUE(async.init(QUEXAL_DATA_ROOT, small.cols, small.rows, RowOrder::TopDown));
    ASSERT_EQ(QX_DONE, async.setBackgroundBlur(25));
    EXPECT_NE(BackgroundResult::NoReference, async.background(small.data));
    async.background(small.data);
}

}  // namespace
}  // namespace quexal::core
