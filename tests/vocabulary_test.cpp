// The vocabulary hosts read: every name a list gives leads back to its
// value, and every size and range it states is the one the calls enforce.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "quexal/quexal.hpp"

namespace quexal::core {
namespace {

TEST(Vocabulary, EveryNameLeadsBackToItsValueInAnyCase) {
    // Covers all four host-facing name lists, each with the same round trip.
    for (NameList list : {NameList::ColourModes, NameList::LensModes, NameList::MaskKinds,
                          NameList::MaskModes}) {
        int32_t count = 0;
        for (const QxName& entry : names(list)) {
            ++count;
            std::string upper = entry.name;
            // Upper-casing every name checks that valueOf ignores case.
            for (char& c : upper) c = static_cast<char>(std::toupper(c));
            // INT32_MIN as the starting value makes a lookup that reports success without writing
            // show up as a mismatch.
            int32_t value = INT32_MIN;
            EXPECT_TRUE(valueOf(list, upper.c_str(), value)) << entry.name;
            EXPECT_EQ(value, entry.value) << entry.name;
            EXPECT_GT(std::strlen(entry.description), 0u) << entry.name;
        }
        // Each list must hold more than two entries.
        EXPECT_GT(count, 2);
    }
    // The starting values 7 and 5 show that a failed lookup leaves value untouched and that
    // qx_names resets count to 0 for an unknown list number.
    int32_t value = 7, count = 5;
    EXPECT_FALSE(valueOf(NameList::LensModes, "sepia", value));
    EXPECT_FALSE(valueOf(NameList::LensModes, nullptr, value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(qx_names(99, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(Vocabulary, ModeNamesAreTheModesTheEffectsTake) {
    quexal::Session session;
    ASSERT_TRUE(session.init(QUEXAL_DATA_ROOT, 16, 8, RowOrder::TopDown));
    // A zeroed 16 by 8 BGR frame, 384 bytes, matching the size given to init.
    uint8_t frame[16 * 8 * 3] = {};
    // Every listed colour and lens mode must be accepted by the effect call it names.
    for (const QxName& mode : names(NameList::ColourModes))
        EXPECT_EQ(qx_process_color(session.handle(), frame, mode.value), QX_DONE) << mode.name;
    for (const QxName& mode : names(NameList::LensModes))
        EXPECT_EQ(qx_process_lens(session.handle(), frame, mode.value), QX_DONE) << mode.name;
}

TEST(Vocabulary, StatedSizesAndRangesAreTheOnesEnforced) {
    for (const QxName& kind : names(NameList::MaskKinds)) {
        int32_t width = 0, height = 0;
        ASSERT_EQ(qx_mask_picture_size(kind.value, &width, &height), QX_DONE);
        // A null picture of exactly the stated size answers QX_DONE, while one extra column gives
        // QX_TEST_MASK_BAD_SIZE. So the size alone decides here.
        EXPECT_EQ(qx_test_mask_image(nullptr, width, height, kind.value, QX_MASK_MAGIC, 0, 0),
                  QX_DONE);
        EXPECT_EQ(qx_test_mask_image(nullptr, width + 1, height, kind.value, QX_MASK_MAGIC, 0, 0),
                  QX_TEST_MASK_BAD_SIZE);
    }
    // Kind 5 is refused before either null output pointer is written.
    EXPECT_EQ(qx_mask_picture_size(5, nullptr, nullptr), QX_TEST_MASK_BAD_KIND);

    // Each option is tried with a null session: its default is accepted, and one below low or one
    // above high is refused.
    for (const QxOption& option : options()) {
        EXPECT_EQ(qx_set_option(nullptr, option.name, option.default_value), QX_OPTION_SET);
        EXPECT_EQ(qx_set_option(nullptr, option.name, option.low - 1), QX_OPTION_OUT_OF_RANGE);
        EXPECT_EQ(qx_set_option(nullptr, option.name, option.high + 1), QX_OPTION_OUT_OF_RANGE);
    }
}

TEST(Vocabulary, ResultTextsNameTheRefusal) {
    EXPECT_STREQ(resultText("process_bkg", QX_DONE), "done");
    EXPECT_NE(std::strstr(resultText("process_bkg", QX_BKG_NO_REFERENCE), "snapshot"), nullptr);
    EXPECT_NE(std::strstr(resultText("process_lens", QX_LENS_BAD_MODE), "lens mode"), nullptr);
    // Even a null or unknown call name gets a non-null text.
    EXPECT_NE(resultText(nullptr, -7), nullptr);
    EXPECT_NE(resultText("no_such_call", -7), nullptr);
}

TEST(Vocabulary, ColoursAreReadAsPeopleWriteThem) {
    int32_t rgb = -1;
    // Three spellings, mixed case: 0x prefix, # prefix and bare hex.
    for (const char* text : {"0x00FFa0", "#00ffA0", "00FFA0"}) {
        ASSERT_EQ(qx_parse_color(text, &rgb), 1) << text;
        EXPECT_EQ(rgb, 0x00FFA0) << text;
    }
    rgb = 5;
    // Empty text, a bare #, five or seven digits, a non-hex digit and a sign are all refused.
    for (const char* text : {"", "#", "0x12345", "0x1234567", "#12345g", "-12345"})
        EXPECT_EQ(qx_parse_color(text, &rgb), 0) << text;
    EXPECT_EQ(qx_parse_color(nullptr, &rgb), 0);
    // After every refusal rgb still holds 5.
    EXPECT_EQ(rgb, 5);
    EXPECT_EQ(qx_halo_color(0x123456), 0x563412);  // red in the low byte
}

}  // namespace
}  // namespace quexal::core
