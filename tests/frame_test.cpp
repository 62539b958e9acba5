// The library frame: geometry, row order, initialisation paths, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame_io.h"
#include "quexal/quexal.h"
#include "session/session.h"
#include "test_support.h"

namespace quexal::core {
namespace {

// Each source byte holds its own index, so every row is distinct, and dst starts as 0xAA so that
// any row left unwritten would show. Row y of dst must equal row h-1-y of src: with w=3 and h=4,
// dst row 0 holds src bytes 27..35.
TEST(FlipRows, ReversesRowOrder) {
    const int w = 3, h = 4;
    std::vector<uint8_t> src(w * h * 3), dst(w * h * 3, 0xAA);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
    flipRows(src.data(), dst.data(), w, h);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&dst[y * w * 3], &src[(h - 1 - y) * w * 3], w * 3));
}

// A single row comes through as it was. Zero width, zero height, negative width and a null source
// must each return without writing, which the untouched 9s prove.
TEST(FlipRows, SingleRowIsCopiedAndEmptySizesWriteNothing) {
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6}, dst(6, 0);
    flipRows(src.data(), dst.data(), 2, 1);
    EXPECT_EQ(src, dst);
    std::vector<uint8_t> untouched(6, 9);
    flipRows(src.data(), untouched.data(), 0, 1);
    flipRows(src.data(), untouched.data(), 2, 0);
    flipRows(src.data(), untouched.data(), -1, 1);
    flipRows(nullptr, untouched.data(), 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(6, 9), untouched);
}

// The sign of the height picks the row order. -480 stores height 480 with reverseRows 0, and +480
// gives reverseRows 1. pixelCount is 640*480=307200. Re-initialising the same context updates the
// flag in place.
TEST(Init, RecordsGeometryAndRowOrder) {
    Session ctx;
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 640, -480));
    EXPECT_EQ(640, ctx.geometry.width);
    EXPECT_EQ(480, ctx.geometry.height);
    EXPECT_EQ(307200, ctx.geometry.pixelCount);
    EXPECT_EQ(0, ctx.geometry.reverseRows);
    EXPECT_EQ(Readiness::Ready, ctx.readiness());
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 640, 480));
    EXPECT_EQ(1, ctx.geometry.reverseRows);
}

// The reduced detection size depends on the height's magnitude, not its sign: 320x-240 gives
// 246x185. The same context is re-initialised for each case.
TEST(Init, ReducedDetectionSizeRoundsHalvesToEven) {
    Session ctx(BufferPolicy::AtInit);
    const struct {
        int w, h, sw, sh;
    } cases[] = {{640, 480, 492, 369}, {320, -240, 246, 185}, {352, 288, 271, 222}};
    for (const auto& c : cases) {
        ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, c.w, c.h));
        EXPECT_EQ(cv::Size(c.sw, c.sh), ctx.face.cascades().reducedGray().size())
            << c.w << "x" << c.h;
    }
}

// A width of 333 makes 999-byte rows, a size that no alignment padding would leave alone. Each
// working image must still be continuous, so it can be read as one packed block of 333x17 pixels.
TEST(Init, WorkingImagesArePackedForOddWidths) {
    Session ctx(BufferPolicy::AtInit);
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 333, 17));
    for (const cv::Mat* m : std::initializer_list<const cv::Mat*>{
             &ctx.face.workingImage(), &ctx.face.cascades().gray(), &ctx.background.haloLayer(),
             &ctx.background.picture()}) {
        EXPECT_TRUE(m->isContinuous());
        EXPECT_EQ(cv::Size(333, 17), m->size());
    }
}

// The last pair has a pixel count of 2^30, so its byte count, 3*2^30, does not fit a 32-bit int.
// Each refusal drops readiness to NotReady, but the stored width and the working image keep the
// earlier 64x48.
TEST(Init, BadSizesAreRefusedAndKeepTheOldGeometry) {
    Session ctx(BufferPolicy::AtInit);
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 64, 48));
    for (auto [w, h] : {std::pair{0, 48}, {-64, 48}, {64, 0}, {1 << 16, 1 << 14}}) {
        EXPECT_EQ(0, ctx.init(QUEXAL_DATA_ROOT, w, h)) << w << "x" << h;
        EXPECT_EQ(Readiness::NotReady, ctx.readiness());
        EXPECT_EQ(64, ctx.geometry.width);
        EXPECT_EQ(cv::Size(64, 48), ctx.face.workingImage().size());
    }
}

// A failed load leaves no cascades, no lens tables and no initialised flag. The next init with the
// good root still succeeds, so a failure leaves nothing behind that blocks a retry.
TEST(Init, MissingEyeCascadeFailsThenAGoodPathSucceeds) {
    const std::string broken = test::makeDataFolderWithout("eye_8.xml");
    Session ctx;
    EXPECT_EQ(0, ctx.init(broken.c_str(), 64, 48));
    EXPECT_EQ(Readiness::NotReady, ctx.readiness());
    EXPECT_FALSE(ctx.cascadesLoaded());
    EXPECT_EQ(LensState::NoTables, ctx.lens.state());
    EXPECT_FALSE(ctx.initialised());
    EXPECT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 64, 48));
    EXPECT_EQ(Readiness::Ready, ctx.readiness());
    EXPECT_TRUE(ctx.cascadesLoaded());
}

// A path exactly kCascadePathCapacity characters long is refused, as is a null root.
TEST(Init, PathThatDoesNotFitTheNameBufferIsRefused) {
    Session ctx;
    const std::string longPath(kCascadePathCapacity, 'a');
    EXPECT_EQ(0, ctx.init(longPath.c_str(), 64, 48));
    EXPECT_EQ(0, ctx.init(nullptr, 64, 48));
    EXPECT_EQ(Readiness::NotReady, ctx.readiness());
}

// A refused size only clears readiness, and a later valid init restores Ready at a new size.
TEST(Init, GoodInitAfterBadSizeRestoresStatus) {
    Session ctx;
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 64, 48));
    EXPECT_EQ(0, ctx.init(QUEXAL_DATA_ROOT, 0, 48));
    EXPECT_EQ(Readiness::NotReady, ctx.readiness());
    EXPECT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 32, 24));
    EXPECT_EQ(Readiness::Ready, ctx.readiness());
}

// Every per-size state is first moved off its start: a background picture, the funnel lens table,
// a running fire, and a tracker following an adopted face with faceX 7. Initialising at 32x24 must
// then return each of these to its start and resize the halo layer.
TEST(Init, ReinitResetsPerSizeState) {
    Session ctx(BufferPolicy::AtInit);
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 64, 48));
    const std::vector<uint8_t> scene(64 * 48 * 3, 90);
    ASSERT_EQ(1, ctx.getBkgSnapshot(scene.data(), 64, 48));
    ASSERT_EQ(1, ctx.setBkg(scene.data(), QX_BKG_PICTURE, 64, 48));
    ASSERT_EQ(BackgroundState::Picture, ctx.background.state());
    std::vector<uint8_t> frame = scene;
    ASSERT_EQ(1, ctx.processLens(frame.data(), QX_LENS_FUNNEL));
    ASSERT_EQ(1, ctx.processFire(frame.data()));
    ASSERT_EQ(LensState::Built, ctx.lens.state());
    ASSERT_EQ(FireStart::Running, ctx.fire.start());
    FaceRecord held;
    held.faceX = 7;
    ctx.face.adoptFace(held);
    ASSERT_TRUE(ctx.face.track(frame.data()));
    ASSERT_EQ(TrackState::Following, ctx.face.tracker().state());
    ASSERT_EQ(7, ctx.face.face().faceX);
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 32, 24));
    EXPECT_EQ(BackgroundState::NoReference, ctx.background.state());
    EXPECT_EQ(LensState::NoTables, ctx.lens.state());
    EXPECT_EQ(TrackState::SeedPending, ctx.face.tracker().state());
    EXPECT_EQ(FireStart::GrowFirst, ctx.fire.start());
    EXPECT_EQ(0, ctx.face.face().faceX);
    EXPECT_EQ(cv::Size(32, 24), ctx.background.haloLayer().size());
}

// Releasing buffers on a context that was never initialised, and releasing them twice, must both
// be harmless and leave it NotReady.
TEST(Context, TeardownWithoutInitIsSafe) {
    Session ctx;
    ctx.releaseBuffers();
    ctx.releaseBuffers();
    EXPECT_EQ(Readiness::NotReady, ctx.readiness());
}

// With height 3 the frame is bottom-first, so image row 0 is frame bytes 30..44, the last 15-byte
// row. imageToFrame undoes this exactly.
TEST(FrameIo, CopiesReverseRowsOnlyForPositiveHeights) {
    Session ctx;
    cv::Mat image(3, 5, CV_8UC3);
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 5, 3));
    std::vector<uint8_t> frame(5 * 3 * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    ctx.geometry.frameToImage(frame.data(), image);
    EXPECT_EQ(0, std::memcmp(image.ptr(0), &frame[2 * 15], 15));
    std::vector<uint8_t> back(frame.size());
    ctx.geometry.imageToFrame(image, back.data());
    EXPECT_EQ(frame, back);

    // A negative height means the rows already run top-first, so the bytes are copied in order.
    ASSERT_EQ(1, ctx.init(QUEXAL_DATA_ROOT, 5, -3));
    ctx.geometry.frameToImage(frame.data(), image);
    EXPECT_EQ(0, std::memcmp(image.ptr(0), frame.data(), frame.size()));
}

TEST(Exports, CheckDinamicBkgAlwaysAnswersZero) {
    for (int v : {0, 1, -1, 12345}) EXPECT_EQ(0, _QX_check_dinamic_bkg(v));
}

// These calls go through the exported entry points with no _QX_init done. Each has its own refusal
// code: -2 for most effects, 0 for mask and snapshot, and -3 for set_mask_image. None of them
// touches the frame.
TEST(Exports, BeforeInitEveryEffectRefusesAndLeavesTheFrame) {
    test::Frame frame(64, 48, 77);
    const auto before = frame.bytes;
    EXPECT_EQ(-2, _QX_process_fire(frame.data()));
    EXPECT_EQ(-2, _QX_process_lens(frame.data(), 1));
    EXPECT_EQ(0, _QX_process_mask(frame.data(), 0, 0));
    EXPECT_EQ(-3, _QX_set_mask_image(frame.data(), 200, 190, 1, 100, 0, 0));
    for (int mode : {16, 17, 18, 24, 25}) EXPECT_EQ(-2, _QX_process_color(frame.data(), mode));
    EXPECT_EQ(-2, _QX_process_bkg(frame.data(), 0, 0, 0, 0));
    EXPECT_EQ(0, _QX_get_bkg_snapshot(frame.data(), 64, 48, 0));
    EXPECT_EQ(before, frame.bytes);
}

// The failed init leaves the library NotReady, so it is initialised again. That way the refusals
// below come from the null checks and not from readiness.
TEST(Exports, NullPointersAreRefused) {
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 64, 48, 0, 0));
    EXPECT_EQ(0, _QX_init(nullptr, 0, 48, 0, 0));
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 64, 48, 0, 0));
    EXPECT_EQ(0, _QX_process_mask(nullptr, 0, 0));
    EXPECT_EQ(-2, _QX_process_lens(nullptr, 1));
    EXPECT_EQ(-2, _QX_process_color(nullptr, 16));
    EXPECT_EQ(-2, _QX_process_fire(nullptr));
    EXPECT_EQ(-2, _QX_process_bkg(nullptr, 0, 0, 0, 0));
    EXPECT_EQ(0, _QX_set_bkg(nullptr, 1, 0, 0, 0));
    EXPECT_EQ(0, _QX_set_bkg(nullptr, 2, 4, 4, 0));
    EXPECT_EQ(0, _QX_get_bkg_snapshot(nullptr, 64, 48, 0));
    EXPECT_EQ(-2, _QX_set_mask_image(nullptr, 200, 190, 1, 100, 0, 0));
}

}  // namespace
}  // namespace quexal::core
