// Feature tracking: seeding, rounding and the loss rules on their own, then
// following a real face across frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "face_frames.h"
#include "mask/feature_tracking.h"
#include "mask/flow_pyramid.h"
#include "quexal/quexal.h"
#include "session/session.h"
#include "test_support.h"

namespace quexal::core {
namespace {

TEST(TrackPoints, SeedsTheFacePointAndThreePointsAboveEachEye) {
    FaceRecord face;
    face.faceX = 160, face.faceY = 130;
    face.rightEyeX = 180, face.rightEyeY = 100, face.leftEyeX = 140, face.leftEyeY = 102;
    face.rightEyeHeight = 12, face.leftEyeHeight = 10;
    cv::Point2f p[kTrackPoints];
    seedTrackPoints(face, p);
    // The face point comes first, then three points per eye at the eye's x and two pixels to
    // either side, on the line eye y − eye height + 2: 100 − 12 + 2 = 90 for the right eye, and
    // 102 − 10 + 2 = 94 for the left.
    const cv::Point2f expected[kTrackPoints] = {{160, 130}, {180, 90}, {178, 90}, {182, 90},
                                                {140, 94},  {138, 94}, {142, 94}};
    for (int i = 0; i < kTrackPoints; ++i) EXPECT_EQ(expected[i], p[i]) << i;
}

TEST(TrackPoints, CoordinatesRoundHalvesToEvenThenDivideTruncating) {
    // x: 2.5 -> 2, 3.5 -> 4; eye means 32/3 and -31/3 truncate toward zero.
    const cv::Point2f p[kTrackPoints] = {{2.5f, 3.5f}, {10, 20},     {11, 20.5f}, {11.4f, 21},
                                         {-10, 19.5f}, {-10.5f, 20}, {-11, 20}};
    // Only faceLeft, one eye height and the stage are set beforehand, to show that faceFromPoints
    // leaves them as they were.
    FaceRecord f;
    f.faceLeft = 5, f.rightEyeHeight = 9, f.stage = DetectStage::FaceAndEyes;
    faceFromPoints(p, f);
    EXPECT_EQ(5, f.faceLeft);  // the detection's band, eye heights and stage stay
    EXPECT_EQ(9, f.rightEyeHeight);
    EXPECT_EQ(DetectStage::FaceAndEyes, f.stage);
    EXPECT_EQ(2, f.faceX);
    EXPECT_EQ(4, f.faceY);
    EXPECT_EQ(10, f.rightEyeX);  // 10 + 11 + 11
    EXPECT_EQ(20, f.rightEyeY);  // 20 + 20 + 21
    EXPECT_EQ(-10, f.leftEyeX);  // -10 - 10 - 11
    EXPECT_EQ(20, f.leftEyeY);   // 20 + 20 + 20
    // The eye distance is the span 10 − (−10). The mid x of 0 is the mean of the two eye x values,
    // and with both eyes at y 20 the angle is 0.
    EXPECT_EQ(20, f.eyeDistance);
    EXPECT_EQ(0, f.eyeMidX);
    EXPECT_EQ(0.0f, f.faceAngle);
}

// A sound face: eyes 40 apart on one line, face point 30 below them.
FaceRecord soundFace() {
    FaceRecord f;
    f.rightEyeX = 180, f.leftEyeX = 140, f.rightEyeY = f.leftEyeY = 100;
    f.eyeDistance = 40, f.eyeMidX = 160, f.eyeMidY = 100;
    f.faceX = 160, f.faceY = 130;
    return f;
}

// Each rule is probed one step inside and one step past its limit on the default limits. The eye
// distance must be at least 16, and the eye levels at most 50 apart. The eye midpoint may be at
// most 70 to either side of the face point, and the face point 0 to 70 below the eye midpoint.
TEST(TrackLoss, EachRuleHoldsAtItsBoundaryAndFailsOnePast) {
    EXPECT_TRUE(looksLikeFace(soundFace()));
    FaceRecord f = soundFace();
    f.eyeDistance = 16;
    EXPECT_TRUE(looksLikeFace(f));
    f.eyeDistance = 15;
    EXPECT_FALSE(looksLikeFace(f));

    f = soundFace();
    f.leftEyeY = 150;  // 50 apart
    EXPECT_TRUE(looksLikeFace(f));
    f.leftEyeY = 151;
    EXPECT_FALSE(looksLikeFace(f));
    // A value of 49 puts the left eye 51 above the right, so the level rule counts the gap in both
    // directions.
    f.leftEyeY = 49;
    EXPECT_FALSE(looksLikeFace(f));

    // The sideways limit is the same on both sides: 70 holds and 71 fails, to the left and to the
    // right.
    for (int side : {-1, 1}) {
        f = soundFace();
        f.eyeMidX = f.faceX + 70 * side;
        EXPECT_TRUE(looksLikeFace(f));
        f.eyeMidX = f.faceX + 71 * side;
        EXPECT_FALSE(looksLikeFace(f));
    }

    // f is set up once. Every pass writes faceY afresh, so one case does not carry into the next.
    f = soundFace();
    // An offset of −1 puts the face point above the eye line, and that fails although it is only
    // one pixel off.
    for (auto [below, holds] : {std::pair{0, true}, {-1, false}, {70, true}, {71, false}}) {
        f.faceY = f.eyeMidY + below;
        EXPECT_EQ(holds, looksLikeFace(f)) << below;
    }
}

TEST(TrackLoss, LimitsGrowWithAFaceWiderThanTheWrittenOnesAllow) {
    // Default-built limits are the written ones. Widths up to kLossLimitFaceWidth, zero included,
    // must give them back unchanged.
    const LossLimits written;
    for (int width : {0, 120, kLossLimitFaceWidth}) {
        const LossLimits l = lossLimitsFor(width);
        EXPECT_EQ(written.eyeLevels, l.eyeLevels) << width;
        EXPECT_EQ(written.sideways, l.sideways) << width;
        EXPECT_EQ(written.below, l.below) << width;
    }
    // Twice the width: twice the distances, the same least eye distance.
    const LossLimits twice = lossLimitsFor(2 * kLossLimitFaceWidth);
    // At twice the width, the written 70, 70 and 50 become 140, 140 and 100, and each is checked
    // at its edge and one past it.
    FaceRecord f = soundFace();
    f.faceY = f.eyeMidY + 140;
    EXPECT_TRUE(looksLikeFace(f, twice));
    f.faceY = f.eyeMidY + 141;
    EXPECT_FALSE(looksLikeFace(f, twice));
    f = soundFace();
    f.eyeMidX = f.faceX - 140;
    EXPECT_TRUE(looksLikeFace(f, twice));
    f.eyeMidX = f.faceX - 141;
    EXPECT_FALSE(looksLikeFace(f, twice));
    f = soundFace();
    f.leftEyeY = f.rightEyeY + 100;
    EXPECT_TRUE(looksLikeFace(f, twice));
    f.leftEyeY = f.rightEyeY + 101;
    EXPECT_FALSE(looksLikeFace(f, twice));
    f = soundFace();
    // The least eye distance does not scale, so 15 still fails.
    f.eyeDistance = 15;
    EXPECT_FALSE(looksLikeFace(f, twice));
}

// ---- Tracking a real face ----------------------------------------------

cv::Mat shifted(const cv::Mat& image, int dx, int dy) {
    // An integer translation with nearest sampling copies pixels exactly. Replicated borders fill
    // the uncovered strip with edge pixels instead of black.
    const cv::Matx23d move(1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(image, out, move, image.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    return out;
}

// A context with a successful detection on `photo`, ready to seed as the
// mask driver leaves it.
void detectOn(Session& ctx, const cv::Mat& photo, bool bottomUp) {
    // A failing ASSERT here ends only this helper, not the calling test. The height goes in
    // negative when bottomUp is false, that is, for a top-first frame.
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, photo.cols, bottomUp ? photo.rows : -photo.rows));
    const auto frame = test::toHostFrame(photo, bottomUp);
    ASSERT_EQ(DetectStage::FaceAndEyes, ctx.face.detect(frame.data()));
    ctx.face.adoptFace(ctx.face.face());  // as the driver takes a detection
}

// The flow on pyramids whose derivatives exist only around the points
// gives the same points, bit for bit, as on OpenCV's full pyramids: on
// photos of several sizes (odd ones, and one too small for every level),
// with points on the face, at the edges, just outside and far outside.
TEST(FlowPyramid, FlowMatchesOpenCvsFullPyramids) {
    // A 9×9 window, two pyramid levels above the base, and at most 260 iterations or a 0.001 step,
    // used alike for both flows.
    const cv::Size window(9, 9);
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 260, 0.001);
    for (const char* name : {"astronaut_320x240.png", "solvay_face_320x240.png"})
        for (cv::Size size :
             {cv::Size(320, 240), cv::Size(317, 237), cv::Size(1280, 720), cv::Size(41, 23)}) {
            cv::Mat photo, moved, a, b;
            cv::resize(test::loadPhoto(name), photo, size, 0, 0, cv::INTER_AREA);
            // A shift of 2.6 and −1.3 pixels, not whole pixels, so the flow has to interpolate
            // between samples.
            const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 2.6, 0, 1, -1.3);
            cv::warpAffine(photo, moved, shift, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
            cv::cvtColor(photo, a, cv::COLOR_BGR2GRAY);
            cv::cvtColor(moved, b, cv::COLOR_BGR2GRAY);

            const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
            // A tight cluster on the face, as the tracker has it, and a
            // spread one that reaches the edges and beyond.
            const std::vector<std::vector<cv::Point2f>> clusters = {
                {{w * 0.5f, h * 0.45f}, {w * 0.45f, h * 0.35f}, {w * 0.55f, h * 0.36f}},
                {{w * 0.4f, h * 0.3f},
                 {0, 0},
                 {w - 1, h - 1},
                 {-3.5f, h * 0.5f},
                 {w + 6, 2},
                 {-40, -40}}};
            std::vector<cv::Mat> fullA, fullB;
            // buildOpticalFlowPyramid returns the top level it actually built, which small photos
            // can keep below 2. The second pyramid is built to that same level.
            const int levels = cv::buildOpticalFlowPyramid(a, fullA, window, 2);
            cv::buildOpticalFlowPyramid(b, fullB, window, levels);
            for (const std::vector<cv::Point2f>& starts : clusters) {
                FlowPyramid ours, next;
                // Both pyramids are built fresh for each cluster, and deriveAround fills
                // derivatives only around that cluster's starts. The second image needs only its
                // levels.
                ours.build(a, window, 2);
                next.build(b, window, 2);
                ours.deriveAround(starts);

                std::vector<cv::Point2f> expected, got;
                std::vector<uint8_t> expectedFound, found;
                // OpenCV's call takes the full pyramids with derivatives built above. Flags 0 and
                // a zero eigenvalue threshold are the same in both calls.
                cv::calcOpticalFlowPyrLK(fullA, fullB, starts, expected, expectedFound,
                                         cv::noArray(), window, 2, stop, 0, 0.0);
                cv::calcOpticalFlowPyrLK(ours.imagesAndDerivatives(), next.images(), starts, got,
                                         found, cv::noArray(), window, 2, stop, 0, 0.0);
                ASSERT_EQ(expected.size(), got.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(expectedFound[i], found[i]) << name << " " << size << " point " << i;
                    // A lost point's position is not compared, only that both flows lose it.
                    if (!found[i]) continue;
                    // memcmp compares the float bits, so even 0.0 against −0.0 would fail, which
                    // == would let through.
                    EXPECT_EQ(0, std::memcmp(&expected[i], &got[i], sizeof(cv::Point2f)))
                        << name << " " << size << " point " << i << ": " << expected[i] << " vs "
                        << got[i];
                }
            }
        }
}

// The derivatives themselves, over a whole level, odd sizes and the
// one-pixel edge cases included.
TEST(FlowPyramid, ScharrPairEqualsOpenCvsAtEveryPixel) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    for (cv::Size size : {cv::Size(320, 240), cv::Size(33, 17), cv::Size(1, 9), cv::Size(9, 1)}) {
        cv::Mat gray;
        // The full size is taken from the origin, while the smaller crops start at (100, 60)
        // inside the photo.
        const cv::Point at = size == photo.size() ? cv::Point(0, 0) : cv::Point(100, 60);
        cv::cvtColor(photo(cv::Rect(at, size)), gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Mat> opencv;
        // Level 0 with derivatives: opencv[0] is the image and opencv[1] its CV_16SC2 Scharr pair.
        cv::buildOpticalFlowPyramid(gray, opencv, cv::Size(3, 3), 0, true);
        // Filled with 99, so any pixel that scharrInRegion leaves unwritten shows up as a
        // mismatch.
        cv::Mat ours(size, CV_16SC2, cv::Scalar::all(99));
        // The region reaches 5 pixels past each side of the image, so the call has to clip it.
        scharrInRegion(gray, cv::Rect(-5, -5, size.width + 10, size.height + 10), ours);
        // An infinity norm of 0 means every pixel matches in both channels.
        EXPECT_EQ(0, cv::norm(opencv[1], ours, cv::NORM_INF)) << size;
    }
}

TEST(TrackFace, SeedingCallMovesNothingAndAStillSceneStaysPut) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    Session ctx;
    detectOn(ctx, photo, true);
    const int faceX = ctx.face.face().faceX, faceY = ctx.face.face().faceY,
              rightX = ctx.face.face().rightEyeX, leftX = ctx.face.face().leftEyeX;
    // The y on which the seeded eye points sit: eye y − eye height + 2, as in the seeding test.
    const int rightLine = ctx.face.face().rightEyeY - ctx.face.face().rightEyeHeight + 2;
    const int leftLine = ctx.face.face().leftEyeY - ctx.face.face().leftEyeHeight + 2;
    const auto frame = test::toHostFrame(photo, true);

    // The first call after a detection seeds the points and leaves the face as detected.
    ASSERT_TRUE(ctx.face.track(frame.data()));
    EXPECT_EQ(TrackState::Following, ctx.face.tracker().state());
    EXPECT_EQ(faceX, ctx.face.face().faceX);
    EXPECT_EQ(rightLine + ctx.face.face().rightEyeHeight - 2,
              ctx.face.face().rightEyeY);  // still the detection's
    EXPECT_EQ(std::size_t{kTrackPoints}, ctx.face.tracker().points().size());
    EXPECT_EQ(cv::Point2f(faceX, faceY), ctx.face.tracker().points()[0]);

    // Later calls on the same frame read the face from the points, so each eye y becomes its
    // seeded line while every x stays put.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ctx.face.track(frame.data()));
        EXPECT_EQ(faceX, ctx.face.face().faceX);
        EXPECT_EQ(faceY, ctx.face.face().faceY);
        EXPECT_EQ(rightX, ctx.face.face().rightEyeX);
        EXPECT_EQ(leftX, ctx.face.face().leftEyeX);
        EXPECT_EQ(rightLine, ctx.face.face().rightEyeY);
        EXPECT_EQ(leftLine, ctx.face.face().leftEyeY);
        EXPECT_TRUE(ctx.face.tracker().previousPyramidReady());
    }
}

TEST(TrackFace, FollowsAFaceMovingAFewPixelsAFrame) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    Session ctx;
    detectOn(ctx, photo, true);
    auto frame = test::toHostFrame(photo, true);
    ASSERT_TRUE(ctx.face.track(frame.data()));
    // The seeded positions, saved before the frames start moving.
    const std::vector<cv::Point2f> seeds(ctx.face.tracker().points().begin(),
                                         ctx.face.tracker().points().begin() + kTrackPoints);
    const int faceX = ctx.face.face().faceX, faceY = ctx.face.face().faceY;

    for (int t = 1; t <= 30; ++t) {
        // Each frame lies 2 pixels further right and 1 further up, so frame 30 is shifted 60 right
        // and 30 up in all.
        const int dx = 2 * t, dy = -t;
        frame = test::toHostFrame(shifted(photo, dx, dy), true);
        ASSERT_TRUE(ctx.face.track(frame.data())) << "frame " << t;
        for (int i = 0; i < kTrackPoints; ++i) {
            // Each point must stay within 2 pixels of its seed plus the total shift, and the face
            // point within 2 on each axis.
            const cv::Point2f expected = seeds[i] + cv::Point2f(dx, dy);
            EXPECT_LE(cv::norm(ctx.face.tracker().points()[i] - expected), 2.0)
                << "frame " << t << " point " << i;
        }
        EXPECT_NEAR(faceX + dx, ctx.face.face().faceX, 2);
        EXPECT_NEAR(faceY + dy, ctx.face.face().faceY, 2);
    }
}

TEST(TrackFace, HoldsALargeFaceStillOrMovingSlowlyWithoutRedetection) {
    struct Case {
        const char* photo;
        cv::Size frame;
        double share;
    };
    // A share of 1.2 makes the photo taller than the 1080-pixel frame, so closeUp crops it.
    for (const Case& c : {Case{"astronaut_320x240.png", {1280, 720}, 1.0},
                          Case{"solvay_face_320x240.png", {1280, 720}, 1.0},
                          Case{"astronaut_320x240.png", {1920, 1080}, 1.2},
                          Case{"solvay_face_320x240.png", {1920, 1080}, 1.0}}) {
        const cv::Mat photo = test::loadPhoto(c.photo);
        Session ctx;
        ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, c.frame.width, -c.frame.height));
        const cv::Mat first = test::closeUp(photo, c.frame, c.share, 0, 0);
        // The close-up is a three-channel Mat with its top row first, fed as it is to match the
        // negative height given to init.
        ASSERT_EQ(DetectStage::FaceAndEyes, ctx.face.detect(first.data))
            << c.photo << " " << c.frame;
        // The face must be wider than kLossLimitFaceWidth, so the scaled loss limits are the ones
        // under test.
        ASSERT_GT(ctx.face.face().faceWidth(), kLossLimitFaceWidth);
        // seedNext makes the following track call seed the points from this detection.
        ctx.face.tracker().seedNext();
        ASSERT_TRUE(ctx.face.track(first.data));
        for (int t = 1; t <= 20; ++t)  // still
            ASSERT_TRUE(ctx.face.track(first.data)) << c.photo << " " << c.frame << " " << t;
        for (int t = 1; t <= 20; ++t) {  // drifting a pixel a frame
            // t / 2 is integer division, so the face moves one pixel right each frame and one down
            // every second frame.
            const cv::Mat moved = test::closeUp(photo, c.frame, c.share, t, t / 2);
            ASSERT_TRUE(ctx.face.track(moved.data)) << c.photo << " " << c.frame << " " << t;
        }
        // No redetection was asked for at any point.
        EXPECT_FALSE(ctx.face.detectionPending());
    }
}

// Camera noise on a large, smooth face: the flow window grows with the face,
// so the points keep their place instead of wandering off frame by frame.
TEST(TrackFace, ALargeFaceUnderCameraNoiseKeepsItsPoints) {
    for (const char* name : {"astronaut_320x240.png", "solvay_face_320x240.png"}) {
        const cv::Mat photo = test::loadPhoto(name);
        const cv::Size size(1920, 1080);
        Session ctx;
        ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, size.width, -size.height));
        const cv::Mat still = test::closeUp(photo, size, 1.0, 0, 0);
        ASSERT_EQ(DetectStage::FaceAndEyes, ctx.face.detect(still.data)) << name;
        ctx.face.tracker().seedNext();
        ASSERT_TRUE(ctx.face.track(still.data));
        const int faceX = ctx.face.face().faceX, faceY = ctx.face.face().faceY,
                  eyes = ctx.face.face().eyeDistance;

        // A fixed seed makes the noise the same on every run.
        cv::RNG rng(7);
        cv::Mat noise(size, CV_16SC3), noisy;
        int worstFace = 0, worstEyes = 0;
        for (int t = 1; t <= 60; ++t) {
            rng.fill(noise, cv::RNG::NORMAL, 0, 3.0);
            // The frame is widened to 16 bits so that negative noise does not wrap. Converting
            // back to 8 bits saturates to 0..255.
            still.convertTo(noisy, CV_16SC3);
            noisy += noise;
            noisy.convertTo(noisy, CV_8UC3);
            ASSERT_TRUE(ctx.face.track(noisy.data)) << name << " frame " << t;
            // The worst drift of the face point on either axis, measured from where tracking first
            // put it.
            worstFace = std::max({worstFace, std::abs(faceX - ctx.face.face().faceX),
                                  std::abs(faceY - ctx.face.face().faceY)});
            worstEyes = std::max(worstEyes, std::abs(eyes - ctx.face.face().eyeDistance));
        }
        EXPECT_LE(worstFace, 4) << name;  // a fixed 9-px window: 6 and 11
        EXPECT_LE(worstEyes, 2) << name;  // 3 and 9
    }
}

TEST(TrackFace, LosesTheTrackWhenTheFaceIsGone) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    Session ctx;
    detectOn(ctx, photo, false);
    auto frame = test::toHostFrame(photo, false);
    ASSERT_TRUE(ctx.face.track(frame.data()));
    // The face point is moved up onto the sky, above the eyes' line.
    ctx.face.tracker().movePoint(0, {160, 10});
    // With the face point above the eye line the below rule fails, so tracking ends and a
    // detection is requested.
    ASSERT_FALSE(ctx.face.track(frame.data()));
    EXPECT_TRUE(ctx.face.detectionPending());
    EXPECT_EQ(TrackState::Lost, ctx.face.tracker().state());
    // Lost stays lost until a detection: later calls only exchange images.
    EXPECT_FALSE(ctx.face.track(frame.data()));
}

TEST(TrackFace, APendingRedetectionAnswersZeroEvenWhenTheFaceHolds) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    Session ctx;
    detectOn(ctx, photo, false);
    const auto frame = test::toHostFrame(photo, false);
    ASSERT_TRUE(ctx.face.track(frame.data()));
    // A new picture asks for a detection.
    const std::vector<uint8_t> picture(200 * 190 * 4, 9);
    // A picture of 200×190 pixels at 4 bytes a pixel.
    ASSERT_EQ(QX_DONE, ctx.setMaskImage(picture.data(), 200, 190, kMaskAboveFace, QX_MASK_MAGIC));
    // track answers false while a detection is pending, yet the tracker itself stays in Following.
    EXPECT_FALSE(ctx.face.track(frame.data()));
    EXPECT_EQ(TrackState::Following, ctx.face.tracker().state());
}

}  // namespace
}  // namespace quexal::core
