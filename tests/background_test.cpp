// Background replacement through the context and the exports: states and
// result codes, the reference, the picture source, segmentation of a scene
// with a person, halo and barrier line.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "background/video/video_reader.h"
#include "quexal/quexal.h"
#include "session/session.h"
#include "test_support.h"

namespace quexal::core {
namespace {

// Every scene, picture and reference in this file has this size, the same as the astronaut photo
// loaded by name, so frames, references and backgrounds line up pixel for pixel.
constexpr int kW = 320, kH = 240;

// A green backdrop with some texture, standing for the empty scene.
cv::Mat backdrop() {
    // Each channel changes slowly across the frame: blue 50 + x/16 runs 50..69, green 150 + y/12
    // runs 150..169, and red 40 + (x+y)%7 runs 40..46. At x = 32, y = 24 the pixel is (52, 152,
    // 40), since 56 % 7 = 0.
    cv::Mat scene(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            scene.at<cv::Vec3b>(y, x) = cv::Vec3b(50 + x / 16, 150 + y / 12, 40 + (x + y) % 7);
    return scene;
}

// Head and shoulders: a circle over a block that reaches the bottom edge.
cv::Mat personShape() {
    cv::Mat shape(kH, kW, CV_8UC1, cv::Scalar(0));
    // The circle spans rows 40 to 150, and the block spans rows 150 to 239 because 150 + 90 = 240.
    // The two meet at row 150, so the shape is one blob reaching the last row.
    cv::circle(shape, cv::Point(160, 95), 55, cv::Scalar(255), cv::FILLED);
    cv::rectangle(shape, cv::Rect(70, 150, 180, 90), cv::Scalar(255), cv::FILLED);
    return shape;
}

// The astronaut photo pasted into the backdrop through `shape`.
cv::Mat sceneWith(const cv::Mat& shape) {
    cv::Mat frame = backdrop();
    // copyTo with a mask writes photo pixels only where the shape is nonzero; elsewhere the
    // backdrop, identical to the reference, stays.
    test::loadPhoto("astronaut_320x240.png").copyTo(frame, shape);
    return frame;
}

// A background picture unlike anything in the scene.
cv::Mat magentaPicture() {
    // In OpenCV's blue, green, red order this is full blue and red with no green, nothing like the
    // green backdrop.
    return cv::Mat(kH, kW, CV_8UC3, cv::Scalar(255, 0, 255));
}

// A context with a reference of `scene` and `picture` as source, for host
// rows bottom-up or top-down.
struct Replacement {
    Session ctx;
    bool bottomUp;
    explicit Replacement(const cv::Mat& scene, const cv::Mat& picture, bool bottomUp = false)
        : bottomUp(bottomUp) {
        // The sign of the height handed to init selects the host row order: positive for bottom-up
        // rows, negative for top-down, and the snapshot below is converted with the same order.
        EXPECT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, scene.cols, bottomUp ? scene.rows : -scene.rows));
        EXPECT_EQ(1, ctx.getBkgSnapshot(test::toHostFrame(scene, bottomUp).data(), scene.cols,
                                        scene.rows));
        // The picture goes in as the Mat's own top-row-first bytes whatever the host order; the
        // PictureSource test checks that it is not row-reversed.
        EXPECT_EQ(1, ctx.background.setPicture(picture.data, picture.cols, picture.rows));
    }
    // Composites `frame`; answers the result and leaves the output, top row
    // first, in `out`.
    int run(const cv::Mat& frame, cv::Mat& out, int halo = 0, int colour = 0, int cut = 0) {
        // processBkg writes the composite into this host buffer in place.
        std::vector<uint8_t> host = test::toHostFrame(frame, bottomUp);
        const int result = ctx.processBkg(host.data(), halo, colour, cut);
        // image only wraps host, which dies on return, so the flip or the clone must copy it into
        // out. A bottom-up host is flipped back to top row first.
        cv::Mat image(frame.rows, frame.cols, CV_8UC3, host.data());
        if (bottomUp)
            cv::flip(image, out, 0);
        else
            out = image.clone();
        return result;
    }
};

// Marks with 255 each pixel whose per-channel absolute difference, turned to grey, is nonzero; the
// tests count these with countNonZero.
cv::Mat differs(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::cvtColor(d, d, cv::COLOR_BGR2GRAY);
    return d > 0;
}

// Codes seen here: 0 for a refused snapshot or background, -2 while there is no reference, -1 with
// a reference but no source, and 1 once a frame was composited.
TEST(BackgroundExports, ResultCodesFollowTheState) {
    const cv::Mat scene = backdrop();
    std::vector<uint8_t> frame = test::toHostFrame(scene, true);
    const std::vector<uint8_t> original = frame;
    const cv::Mat picture = magentaPicture();

    EXPECT_EQ(0, _QX_get_bkg_snapshot(frame.data(), 0, 0, 0));  // before init: 0 x 0 fits
    EXPECT_EQ(0, _QX_set_bkg(picture.data, QX_BKG_PICTURE, kW, kH, 0));
    // Processing before init answers -2, like any state without a reference.
    EXPECT_EQ(-2, _QX_process_bkg(frame.data(), 0, 0, 0, 0));

    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, kW, kH, 0, 0));
    // Halo, colour and cut don't change the answer while there is no snapshot.
    EXPECT_EQ(-2, _QX_process_bkg(frame.data(), 1, 0xFF, 50, 0));
    EXPECT_EQ(0, _QX_set_bkg(picture.data, QX_BKG_PICTURE, kW, kH, 0));  // no reference yet
    EXPECT_EQ(1, _QX_get_bkg_snapshot(frame.data(), kW, kH, 0));
    // With a reference but no source the answer is -1, and the frame comes back untouched.
    EXPECT_EQ(-1, _QX_process_bkg(frame.data(), 0, 0, 0, 0));
    EXPECT_EQ(original, frame);

    // Type 3, a zero width and a null picture are each refused, and the state stays at -1.
    EXPECT_EQ(0, _QX_set_bkg(picture.data, 3, kW, kH, 0));
    EXPECT_EQ(0, _QX_set_bkg(picture.data, QX_BKG_PICTURE, 0, kH, 0));
    EXPECT_EQ(0, _QX_set_bkg(nullptr, QX_BKG_PICTURE, kW, kH, 0));
    EXPECT_EQ(-1, _QX_process_bkg(frame.data(), 0, 0, 0, 0));
    EXPECT_EQ(1, _QX_set_bkg(picture.data, QX_BKG_PICTURE, kW, kH, 0));
    // The frame equals the reference scene, so all of it is replaced and no longer matches the
    // camera bytes.
    EXPECT_EQ(1, _QX_process_bkg(frame.data(), 0, 0, 0, 0));
    EXPECT_NE(original, frame);

    // A snapshot of the wrong size drops the reference and the source.
    frame = original;
    // A snapshot one column short is refused. The old reference goes with it: processing falls
    // back to -2 and pictures are refused again.
    EXPECT_EQ(0, _QX_get_bkg_snapshot(frame.data(), kW - 1, kH, 0));
    EXPECT_EQ(-2, _QX_process_bkg(frame.data(), 0, 0, 0, 0));
    EXPECT_EQ(0, _QX_set_bkg(picture.data, QX_BKG_PICTURE, kW, kH, 0));
    EXPECT_EQ(original, frame);
}

// Walks NoReference, NoSource and Picture through direct Session calls, and checks that choosing a
// source rearms face detection.
TEST(BackgroundState, SnapshotAndSourcesMoveTheStateAsTheTableSays) {
    Session ctx;
    const cv::Mat picture = magentaPicture();
    std::vector<uint8_t> frame = test::toHostFrame(backdrop(), false);
    // Before init, even a 0 x 0 snapshot is refused, and the session reports itself not
    // initialised.
    EXPECT_EQ(0, ctx.getBkgSnapshot(frame.data(), 0, 0));
    EXPECT_EQ(BackgroundState::NoReference, ctx.background.state());
    EXPECT_FALSE(ctx.initialised());

    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, kW, -kH));
    // A null frame is refused at the right size and leaves the state at NoReference.
    EXPECT_EQ(0, ctx.getBkgSnapshot(nullptr, kW, kH));
    EXPECT_EQ(BackgroundState::NoReference, ctx.background.state());
    EXPECT_EQ(1, ctx.getBkgSnapshot(frame.data(), kW, kH));
    EXPECT_EQ(BackgroundState::NoSource, ctx.background.state());
    EXPECT_EQ(0, ctx.background.setPicture(nullptr, kW, kH));
    EXPECT_EQ(BackgroundState::NoSource, ctx.background.state());

    FaceRecord anyFace;
    // Tracking once seeds the tracker, so detection is no longer pending. The setBkg that follows
    // must set it pending again and return the tracker to SeedPending.
    ASSERT_TRUE(ctx.face.tracker().track(frame.data(), anyFace));  // seeded: no longer pending
    EXPECT_FALSE(ctx.face.detectionPending());
    EXPECT_EQ(1, ctx.setBkg(picture.data, QX_BKG_PICTURE, kW, kH));
    EXPECT_EQ(BackgroundState::Picture, ctx.background.state());
    EXPECT_TRUE(ctx.face.detectionPending());
    EXPECT_EQ(TrackState::SeedPending, ctx.face.tracker().state());

    EXPECT_EQ(1, ctx.getBkgSnapshot(frame.data(), kW, kH));  // renewing keeps the source
    EXPECT_EQ(BackgroundState::Picture, ctx.background.state());
    EXPECT_EQ(1, ctx.setBkg("", QX_BKG_VIDEO, 0, 0));  // empty path: nothing to remove
    EXPECT_EQ(BackgroundState::Picture, ctx.background.state());
    // An unknown type is refused without disturbing the chosen picture.
    EXPECT_EQ(0, ctx.setBkg(picture.data, 3, kW, kH));
    EXPECT_EQ(BackgroundState::Picture, ctx.background.state());

    // A second init clears the reference and, with it, the source.
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, kW, -kH));
    EXPECT_EQ(BackgroundState::NoReference, ctx.background.state());
}

// The height is positive here, meaning bottom-up rows, though a uniform frame reads the same
// either way.
TEST(Snapshot, PreparesBlurredAndShiftedReferences) {
    Session ctx;
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 64, 48));
    // The expected means show the bright and dark references as the frame shifted by 20 and
    // clamped to 0..255. 250 gives 255 (270 clipped) and 230; 10 gives 30 and 0 (-10 clipped).
    for (auto [value, ref2, ref3] : {std::tuple{250, 255, 230}, {10, 30, 0}}) {
        std::vector<uint8_t> frame(64 * 48 * 3, static_cast<uint8_t>(value));
        ASSERT_EQ(1, ctx.getBkgSnapshot(frame.data(), 64, 48));
        EXPECT_EQ(cv::Scalar(value, value, value),
                  cv::mean(ctx.background.referenceDifferencing().reference()));
        EXPECT_EQ(cv::Scalar(ref2, ref2, ref2),
                  cv::mean(ctx.background.referenceDifferencing().referenceBright()));
        EXPECT_EQ(cv::Scalar(ref3, ref3, ref3),
                  cv::mean(ctx.background.referenceDifferencing().referenceDark()));
    }
}

// The reference must equal a 5 x 5 box blur of the photo with replicated borders, top row first,
// whether the host sends rows bottom-up or top-down.
TEST(Snapshot, ReferenceIsTopRowFirstInBothRowOrders) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    cv::Mat expected;
    cv::blur(photo, expected, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    for (bool bottomUp : {false, true}) {
        Session ctx;
        ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, kW, bottomUp ? kH : -kH));
        ASSERT_EQ(1, ctx.getBkgSnapshot(test::toHostFrame(photo, bottomUp).data(), kW, kH));
        EXPECT_EQ(0, cv::countNonZero(
                         differs(expected, ctx.background.referenceDifferencing().reference())))
            << bottomUp;
    }
}

// init with a positive height takes bottom-up host rows, yet a frame-sized picture is read top row
// first and stored unchanged.
TEST(PictureSource, FrameSizedPictureIsCopiedAndSmallOneStretched) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    Session ctx;
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, kW, kH));
    ASSERT_EQ(1, ctx.getBkgSnapshot(test::toHostFrame(photo, true).data(), kW, kH));
    ASSERT_EQ(1, ctx.background.setPicture(photo.data, kW, kH));
    EXPECT_EQ(0, cv::countNonZero(differs(photo, ctx.background.picture())));  // not row-reversed

    // Two rows of two BGR pixels, 12 bytes, top row first.
    const uint8_t tiny[] = {10, 20, 30, 40,  50,  60,  // top row
                            70, 80, 90, 200, 210, 220};
    // The picture is stretched to 320 x 240. Each corner of the result keeps its source pixel
    // exactly, and the whole must match OpenCV's INTER_AREA resize.
    ASSERT_EQ(1, ctx.background.setPicture(tiny, 2, 2));
    const cv::Mat& p = ctx.background.picture();
    EXPECT_EQ(cv::Vec3b(10, 20, 30), p.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(cv::Vec3b(40, 50, 60), p.at<cv::Vec3b>(0, kW - 1));
    EXPECT_EQ(cv::Vec3b(70, 80, 90), p.at<cv::Vec3b>(kH - 1, 0));
    EXPECT_EQ(cv::Vec3b(200, 210, 220), p.at<cv::Vec3b>(kH - 1, kW - 1));
    cv::Mat expected;
    // The const_cast only lets cv::Mat wrap the array; resize reads it and writes into expected.
    cv::resize(cv::Mat(2, 2, CV_8UC3, const_cast<uint8_t*>(tiny)), expected, p.size(), 0, 0,
               cv::INTER_AREA);
    EXPECT_EQ(0, cv::countNonZero(differs(expected, p)));
}

// The picture is the photo mirrored left to right, so a frame equal to the reference must come out
// as that mirror image, not as the camera.
TEST(Compositing, FrameLikeTheReferenceBecomesExactlyTheBackground) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    cv::Mat picture;
    cv::flip(photo, picture, 1);
    for (bool bottomUp : {false, true}) {
        Replacement r(photo, picture, bottomUp);
        cv::Mat out;
        EXPECT_EQ(1, r.run(photo, out));
        EXPECT_EQ(0, cv::countNonZero(differs(picture, out))) << bottomUp;
        EXPECT_EQ(1, r.run(photo, out, 1, 0xFF));  // no edge, so no halo either
        EXPECT_EQ(0, cv::countNonZero(differs(picture, out))) << bottomUp;
    }
}

// The scene is the backdrop with the photo pasted through the person shape; the reference is the
// bare backdrop.
TEST(Compositing, KeepsAPersonTouchingTheBottomAndReplacesTheRest) {
    const cv::Mat shape = personShape();
    const cv::Mat frame = sceneWith(shape), picture = magentaPicture();
    Replacement r(backdrop(), picture);
    cv::Mat out;
    EXPECT_EQ(1, r.run(frame, out));

    // Kept: closer to the camera than to the magenta background.
    cv::Mat toCamera, toPicture;
    // A pixel counts as kept when its grey distance to the frame is below its distance to the
    // magenta picture.
    cv::absdiff(out, frame, toCamera);
    cv::absdiff(out, picture, toPicture);
    cv::cvtColor(toCamera, toCamera, cv::COLOR_BGR2GRAY);
    cv::cvtColor(toPicture, toPicture, cv::COLOR_BGR2GRAY);
    const cv::Mat kept = toCamera < toPicture;
    // overlap / either is the intersection over union of kept and shape; 0.9 allows a tenth of
    // mismatch along the outline.
    const double overlap = cv::countNonZero(kept & shape);
    const double either = cv::countNonZero(kept | shape);
    EXPECT_GE(overlap / either, 0.9);

    // Well inside the person the camera shows as it is; well away from it,
    // only the background.
    cv::Mat inner, outer;
    // Twelve passes of the default 3 x 3 kernel shrink or grow the shape by 12 pixels. This leaves
    // a 24-pixel band around the outline, unchecked, where both images may mix.
    cv::erode(shape, inner, cv::Mat(), cv::Point(-1, -1), 12);
    cv::dilate(shape, outer, cv::Mat(), cv::Point(-1, -1), 12);
    EXPECT_EQ(0, cv::countNonZero(differs(frame, out) & inner));
    EXPECT_EQ(0, cv::countNonZero(differs(picture, out) & ~outer));
}

// A 30 x 30 square and a radius 12 disc, both well above the bottom edge, must vanish entirely:
// the whole output equals the picture.
TEST(Compositing, SmallObjectsAreReplaced) {
    cv::Mat shape(kH, kW, CV_8UC1, cv::Scalar(0));
    cv::rectangle(shape, cv::Rect(40, 40, 30, 30), cv::Scalar(255), cv::FILLED);
    cv::circle(shape, cv::Point(230, 120), 12, cv::Scalar(255), cv::FILLED);
    const cv::Mat picture = magentaPicture();
    Replacement r(backdrop(), picture);
    cv::Mat out;
    EXPECT_EQ(1, r.run(sceneWith(shape), out));
    EXPECT_EQ(0, cv::countNonZero(differs(picture, out)));
}

// Grey reference, green frame: every pixel differs, and the composite answers 0 rather than 1.
TEST(Compositing, FrameUnlikeTheReferenceKeepsTheCameraAndAnswersZero) {
    Replacement r(cv::Mat(kH, kW, CV_8UC3, cv::Scalar(128, 128, 128)), magentaPicture());
    cv::Mat out, frame = cv::Mat(kH, kW, CV_8UC3, cv::Scalar(20, 240, 20));
    EXPECT_EQ(0, r.run(frame, out));
    // The whole frame differs: one blob, outlined one pixel inside the
    // border, so only that thin rim is background.
    EXPECT_LT(cv::countNonZero(differs(frame, out)), kW * kH / 4);
    // Inset by 20 pixels on each side, the output must be pure camera.
    EXPECT_EQ(0, cv::countNonZero(differs(frame, out)(cv::Rect(20, 20, kW - 40, kH - 40))));
}

// Runs with halo 1 and colour 0xFF; the matte read back after the run decides what each pixel must
// be.
TEST(Compositing, HaloIsPureColourAtItsPeakAndTheEdgeIsNotFeathered) {
    const cv::Mat frame = sceneWith(personShape()), picture = magentaPicture();
    Replacement r(backdrop(), picture);
    cv::Mat out;
    EXPECT_EQ(1, r.run(frame, out, 1, 0xFF));
    const cv::Mat& matte = r.ctx.background.referenceDifferencing().matte();
    int peak = 0, band = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Matte 0 must be camera, 15 must be exactly (0, 0, 255), and 31 or more must be the
            // picture. Values 1 to 9 are only counted.
            const int m = matte.at<uint8_t>(y, x);
            if (m == 15) {
                EXPECT_EQ(cv::Vec3b(0, 0, 255), out.at<cv::Vec3b>(y, x));
                ++peak;
            }
            if (m == 0) EXPECT_EQ(frame.at<cv::Vec3b>(y, x), out.at<cv::Vec3b>(y, x));
            if (m >= 31) EXPECT_EQ(picture.at<cv::Vec3b>(y, x), out.at<cv::Vec3b>(y, x));
            if (m >= 1 && m <= 9) ++band;
        }
    // Both counts above 100 keep the per-pixel checks from passing on an empty matte.
    EXPECT_GT(peak, 100);
    EXPECT_GT(band, 100);

    // Without the halo the same band is feathered: some of it differs from
    // both camera and background.
    cv::Mat feathered;
    // The same session runs without a halo, so the band is blended: over 100 pixels match neither
    // camera nor picture.
    EXPECT_EQ(1, r.run(frame, feathered));
    EXPECT_GT(cv::countNonZero(differs(frame, feathered) & differs(picture, feathered)), 100);
}

// Each scene equals its reference, so without a cut line all of it would become the picture;
// whatever stays camera is held back by the cut.
TEST(Compositing, BarrierKeepsEverythingOnItsFarSide) {
    const cv::Mat scene = backdrop(), picture = magentaPicture();
    // 50 with top-down rows: the lower half of the picture is camera.
    {
        Replacement r(scene, picture, false);
        cv::Mat out;
        EXPECT_EQ(1, r.run(scene, out, 0, 0, 50));
        // Rows 130 to 239 must be camera and rows 0 to 109 picture; rows 110 to 129 are left
        // unchecked as the transition.
        EXPECT_EQ(0, cv::countNonZero(differs(scene, out)(cv::Rect(0, 130, kW, 110))));
        EXPECT_EQ(0, cv::countNonZero(differs(picture, out)(cv::Rect(0, 0, kW, 110))));
    }
    // 30 with bottom-up rows: the first 30 % of the host's rows, the bottom
    // of the picture, is camera.
    {
        Replacement r(scene, picture, true);
        // This block calls processBkg directly so it can compare in the host's own bottom-up
        // order.
        std::vector<uint8_t> host = test::toHostFrame(scene, true);
        const std::vector<uint8_t> camera = host;
        EXPECT_EQ(1, r.ctx.processBkg(host.data(), 0, 0, 30));
        // One host row is 320 * 3 = 960 bytes. 30 % of 240 rows is 72, of which the first 62 must
        // be unchanged camera.
        const std::size_t row = kW * 3;
        EXPECT_EQ(0, std::memcmp(host.data(), camera.data(), row * 62));  // rows 0..61 of 72
        const cv::Mat hostPicture(kH, kW, CV_8UC3, host.data());
        cv::Mat flipped;
        // In host order the picture is upside down, so it is flipped before comparing host rows 82
        // to 239; rows 62 to 81 are left unchecked.
        cv::flip(picture, flipped, 0);
        EXPECT_EQ(0, cv::countNonZero(differs(flipped, hostPicture)(cv::Rect(0, 82, kW, 158))));
    }
}

// Cut values far outside the rows, from 250 to the int extremes, must add no barrier in either row
// order: the scene turns wholly into the picture.
TEST(Compositing, FarOutCutLinesDrawNoBarrier) {
    const cv::Mat scene = backdrop(), picture = magentaPicture();
    for (bool bottomUp : {false, true}) {
        Replacement r(scene, picture, bottomUp);
        for (int32_t cut : {INT_MAX, INT_MIN, 100000, -100000, 250}) {
            cv::Mat out;
            EXPECT_EQ(1, r.run(scene, out, 0, 0, cut)) << cut;
            EXPECT_EQ(0, cv::countNonZero(differs(picture, out))) << cut;
        }
    }
}

// After releaseBuffers the chosen picture counts for nothing. Processing answers -2 as if there
// were no reference, a new picture is refused, and neither call touches the frame buffer.
TEST(Compositing, ImagesDroppedUnderAChosenSourceAreNoReference) {
    Replacement r(backdrop(), magentaPicture());
    r.ctx.releaseBuffers();  // as an initialisation that ran out of memory leaves it
    std::vector<uint8_t> frame(kW * kH * 3, 9);
    EXPECT_EQ(-2, r.ctx.processBkg(frame.data(), 0, 0, 0));
    EXPECT_EQ(0, r.ctx.background.setPicture(frame.data(), kW, kH));
    EXPECT_EQ(std::vector<uint8_t>(kW * kH * 3, 9), frame);
}

}  // namespace
}  // namespace quexal::core
