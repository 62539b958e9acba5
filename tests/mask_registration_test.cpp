// Registering the mask picture through the exports: the result codes in
// the order they are tested, and what a registration leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "quexal/quexal.h"
#include "session/session.h"

namespace quexal::core {
namespace {

// Each pixel takes four bytes, so 200 x 190 gives 152000 bytes all set to fill; the width is
// widened to size_t before the multiply so the product is not formed in int.
std::vector<uint8_t> picture(int w, int h, uint8_t fill) {
    return std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4, fill);
}

// The magic defaults to 100, the only value these tests see accepted (99 and 101 are refused); the
// last two arguments are always 0 here.
int setMask(const std::vector<uint8_t>& pixels, int w, int h, int kind, int magic = 100) {
    return _QX_set_mask_image(pixels.data(), w, h, kind, magic, 0, 0);
}

// Readiness is checked before anything else: with valid arguments and with null pixels alike the
// code is NOT_READY, not BAD.
TEST(SetMaskImage, RefusedBeforeInitEvenWithValidArguments) {
    const auto pixels = picture(200, 190, 7);
    EXPECT_EQ(QX_MASK_IMAGE_NOT_READY, setMask(pixels, 200, 190, 1));
    EXPECT_EQ(QX_MASK_IMAGE_NOT_READY, _QX_set_mask_image(nullptr, 200, 190, 1, 100, 0, 0));
    // A bad frame size puts the library back to "not initialised".
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 320, -240, 0, 0));
    // A width of 0 makes init return 0, and the next registration is refused as NOT_READY, so the
    // earlier successful init no longer counts.
    ASSERT_EQ(0, _QX_init(QUEXAL_DATA_ROOT, 0, -240, 0, 0));
    EXPECT_EQ(QX_MASK_IMAGE_NOT_READY, setMask(pixels, 200, 190, 1));
}

// After init, every refusal here (magic, kind, size, null pixels) shares the one code
// QX_MASK_IMAGE_BAD, unlike the separate codes of _QX_test_mask_image.
TEST(SetMaskImage, RefusesBadMagicKindSizeAndNullPixels) {
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 320, -240, 0, 0));
    const auto big = picture(200, 190, 1), small = picture(100, 90, 1);
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(big, 200, 190, 1, 99));
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(big, 200, 190, 1, 101));
    for (int kind : {0, 5, 6, 7, 9, -1}) EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(big, 200, 190, kind));
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(small, 100, 90, 1));
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(big, 200, 190, 3));
    // The transposed size 190 x 190 vs 200 x 190 is refused, so width and height are matched each
    // on its own, not as an unordered pair.
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(big, 190, 200, 1));
    EXPECT_EQ(QX_MASK_IMAGE_BAD, _QX_set_mask_image(nullptr, 200, 190, 1, 100, 0, 0));
    // Refusals change no state: readiness stays Ready and no face detection is queued.
    EXPECT_EQ(Readiness::Ready, theContext().readiness());
    EXPECT_FALSE(theContext().face.detectionPending());
}

TEST(SetMaskImage, StoresACopyAndReplacesTheEarlierOne) {
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 320, -240, 0, 0));
    auto first = picture(200, 190, 0);
    first[5] = 42;
    ASSERT_EQ(QX_DONE, setMask(first, 200, 190, 8));
    first[5] = 0;  // the host's buffer is not kept
    const Session& ctx = theContext();
    // A successful registration moves readiness to MaskReady and queues a detection.
    EXPECT_EQ(Readiness::MaskReady, ctx.readiness());
    EXPECT_TRUE(ctx.face.detectionPending());
    EXPECT_EQ(8, ctx.face.painter().picture().kind);
    // The aspect is width over height as float, 200 / 190 ≈ 1.0526.
    EXPECT_EQ(200.0f / 190.0f, ctx.face.painter().picture().aspect);
    ASSERT_EQ(200u * 190 * 4, ctx.face.painter().picture().pixels.size());
    EXPECT_EQ(42, ctx.face.painter().picture().pixels[5]);

    const auto second = picture(100, 90, 9);
    ASSERT_EQ(QX_DONE, setMask(second, 100, 90, 4));
    // The second registration replaces the first outright: its size, pixels and aspect are what
    // remain.
    EXPECT_EQ(second, ctx.face.painter().picture().pixels);
    EXPECT_EQ(100, ctx.face.painter().picture().width);
    EXPECT_EQ(90, ctx.face.painter().picture().height);
    EXPECT_EQ(static_cast<float>(100.0 / 90.0), ctx.face.painter().picture().aspect);

    // A refusal leaves the registered picture as it was; so does a new size.
    EXPECT_EQ(QX_MASK_IMAGE_BAD, setMask(first, 200, 190, 4));
    EXPECT_EQ(second, ctx.face.painter().picture().pixels);
    // A new init with another frame size keeps MaskReady and the registered picture.
    ASSERT_EQ(1, _QX_init(QUEXAL_DATA_ROOT, 640, -480, 0, 0));
    EXPECT_EQ(Readiness::MaskReady, ctx.readiness());
    EXPECT_EQ(second, ctx.face.painter().picture().pixels);
}

// Codes come in a fixed order: magic first (kind 5 at 1 x 1 still reports BAD_MAGIC), then kind (1
// x 1 reports BAD_KIND), then size.
TEST(TestMaskImage, CodesInTheirOwnOrderWithoutInitOrStateChange) {
    EXPECT_EQ(QX_DONE, _QX_test_mask_image(200, 190, 1, 100, 0, 0));
    // Kinds 1, 2 and 8 take 200 x 190; kinds 3 and 4 take 100 x 90.
    for (int kind : {2, 8}) EXPECT_EQ(QX_DONE, _QX_test_mask_image(200, 190, kind, 100, 0, 0));
    for (int kind : {3, 4}) EXPECT_EQ(QX_DONE, _QX_test_mask_image(100, 90, kind, 100, 0, 0));
    EXPECT_EQ(QX_TEST_MASK_BAD_MAGIC, _QX_test_mask_image(200, 190, 1, 99, 0, 0));
    EXPECT_EQ(QX_TEST_MASK_BAD_MAGIC, _QX_test_mask_image(1, 1, 5, 101, 0, 0));
    for (int kind : {0, 5, 6, 7, 9})
        EXPECT_EQ(QX_TEST_MASK_BAD_KIND, _QX_test_mask_image(1, 1, kind, 100, 0, 0));
    EXPECT_EQ(QX_TEST_MASK_BAD_SIZE, _QX_test_mask_image(100, 90, 1, 100, 0, 0));
    EXPECT_EQ(QX_TEST_MASK_BAD_SIZE, _QX_test_mask_image(200, 190, 3, 100, 0, 0));
    EXPECT_EQ(QX_TEST_MASK_BAD_SIZE, _QX_test_mask_image(190, 200, 1, 100, 0, 0));
    // Without pixels, the query changes no state, and readiness is still expected to read
    // NotReady.
    EXPECT_EQ(Readiness::NotReady, theContext().readiness());
}

}  // namespace
}  // namespace quexal::core
