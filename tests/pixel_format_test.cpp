// Four-byte frames: a session set to QX_PIXEL_BGRA paints the picture a
// BGR session paints on the same frames, leaves every fourth byte as the
// host wrote it, and leaves a refused frame byte for byte. A session given
// each input apart (qx_set_input) writes the same bytes into a frame that
// held anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quexal/quexal.hpp"
#include "test_support.h"

namespace quexal {
namespace {

using Call = std::function<int32_t(Session&, uint8_t*)>;

// One call made on each of the three sessions in turn; `effect` false marks a call that only sets
// state, so `apart` gets no input before it and its untouched `written` frame is not compared.
struct Step {
    std::string name;
    Call call;
    bool effect = true;  // an effect call, which takes a set input
};

// The same frame with 4-byte pixels, the fourth a pattern no effect makes.
cv::Mat withFourthBytes(const cv::Mat& bgr) {
    // The fourth byte of pixel (x, y) is (7x + 13y) & 0xFF, e.g. 33 at (1, 2), so any effect that
    // writes that byte shows up as a mismatch.
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x) bgra.at<cv::Vec4b>(y, x)[3] = (7 * x + 13 * y) & 0xFF;
    return bgra;
}

// The order matters: the first mask runs before any mask picture is set, and the later fire and
// mask calls run with it.
std::vector<Step> everyCall(const cv::Mat& hat, const cv::Mat& picture) {
    std::vector<Step> steps;
    steps.push_back({"mask without picture", [](Session& s, uint8_t* f) { return s.mask(f); }});
    steps.push_back({"picture", [hat](Session& s, uint8_t*) {
                         return s.setMaskPicture(hat.data, hat.cols, hat.rows,
                                                 MaskKind::AboveFace);
                     },
                     false});
    // The last mode is a value cast from 99, outside the named ones; the test only asks that all
    // three sessions return the same code, and that a negative code leaves the frame alone.
    for (const Colour mode : {Colour::Negative, Colour::Grey, Colour::Glow, Colour::SoftGrey,
                              Colour::Sepia, static_cast<Colour>(99)})
        steps.push_back({"colour " + std::to_string(static_cast<int>(mode)),
                         [mode](Session& s, uint8_t* f) { return s.colour(f, mode); }});
    // Lens modes 0 through 8, each cast straight to `Lens`.
    for (int mode = 0; mode <= 8; ++mode)
        steps.push_back({"lens " + std::to_string(mode), [mode](Session& s, uint8_t* f) {
                             return s.lens(f, static_cast<Lens>(mode));
                         }});
    // Three rounds of fire then mask share their names, so `changed` holds each name once if any
    // round drew.
    for (int frame = 0; frame < 3; ++frame) {
        steps.push_back({"fire", [](Session& s, uint8_t* f) { return s.fire(f); }});
        steps.push_back({"mask", [](Session& s, uint8_t* f) { return s.mask(f); }});
    }
    steps.push_back({"eyes", [](Session& s, uint8_t* f) { return s.mask(f, MaskMode::BlurEyes); }});
    steps.push_back({"background without source", [](Session& s, uint8_t* f) {
                         return static_cast<int32_t>(s.background(f));
                     }});
    // The picture is set again on every call before compositing with the colour argument 0x00FF00.
    steps.push_back({"background", [picture](Session& s, uint8_t* f) {
                         s.setBackgroundPicture(picture.data, picture.cols, picture.rows);
                         return static_cast<int32_t>(s.background(f, 0x00FF00));
                     }});
    return steps;
}

TEST(PixelFormat, FourBytePixelsGiveTheBgrPictureAndKeepTheFourthByte) {
    const cv::Mat hat = cv::imread(std::string(QUEXAL_MASKS) + "/hat_200x190.png",
                                       cv::IMREAD_UNCHANGED);
    const cv::Mat picture = core::test::loadPhoto("solvay_face_320x240.png");
    // Doubled, so that the cascades find the face at their default size.
    cv::Mat upright[2];
    cv::resize(core::test::loadPhoto("solvay_einstein_320x240.png"), upright[0], {640, 480});
    cv::resize(core::test::loadPhoto("astronaut_320x240.png"), upright[1], {640, 480});
    // The full frame and an odd-sized crop offset by (1, 2); `where` tells them apart by width,
    // 640 or 637.
    for (const cv::Rect crop : {cv::Rect(0, 0, 640, 480), cv::Rect(1, 2, 637, 477)})
        for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
            // Buffers as the host stores them, so the library sees the face upright.
            cv::Mat scene = upright[0](crop).clone(), portrait = upright[1](crop).clone();
            // Flipped so that a bottom-up session, reading rows in host order, still sees the face
            // upright.
            if (order == RowOrder::BottomUp) {
                cv::flip(scene, scene, 0);
                cv::flip(portrait, portrait, 0);
            }
            Session bgr, bgra, apart;
            for (Session* s : {&bgr, &bgra, &apart})
                ASSERT_TRUE(s->init(QUEXAL_DATA_ROOT, crop.width, crop.height, order));
            ASSERT_TRUE(bgra.setPixelFormat(PixelFormat::Bgra));
            ASSERT_TRUE(apart.setPixelFormat(PixelFormat::Bgra));
            const cv::Mat sceneFour = withFourthBytes(scene);
            // Each session gets the same scene as its reference, in its own pixel format.
            bgr.snapshot(scene.data, crop.width, crop.height);
            bgra.snapshot(sceneFour.data, crop.width, crop.height);
            apart.snapshot(sceneFour.data, crop.width, crop.height);
            const std::string where = std::to_string(crop.width) +
                                      (order == RowOrder::TopDown ? " top down" : " bottom up");
            std::set<std::string> changed;  // the steps that drew
            for (const Step& step : everyCall(hat, picture)) {
                SCOPED_TRACE(step.name + " on " + where);
                // Fresh copies per step; `fourIn` keeps the host's bytes to check refusals and the
                // fourth channel against.
                cv::Mat three = portrait.clone();
                cv::Mat four = withFourthBytes(three);
                const cv::Mat fourIn = four.clone();
                const int32_t code = step.call(bgr, three.data);
                ASSERT_EQ(code, step.call(bgra, four.data));
                // Filled with 0x5A, so an effect whose output depended on the frame's old contents
                // would differ from `four`.
                cv::Mat written(four.size(), four.type(), cv::Scalar::all(0x5A));
                // Only effect steps take a separate input; a setup step is called on `written`
                // without one.
                if (step.effect) apart.setInput(fourIn.data);
                ASSERT_EQ(code, step.call(apart, written.data));
                if (step.effect) ASSERT_EQ(0, cv::norm(written, four, cv::NORM_INF));
                // A negative code is a refusal: the four-byte frame must be unchanged, and the
                // remaining checks are skipped.
                if (code < 0) {
                    ASSERT_EQ(0, cv::norm(four, fourIn, cv::NORM_INF)) << "a refused frame changed";
                    continue;
                }
                // Whether a step drew is judged from the BGR session's output against the
                // untouched portrait.
                if (cv::norm(three, portrait, cv::NORM_INF) > 0) changed.insert(step.name);
                cv::Mat fourthIn, fourth;
                cv::extractChannel(fourIn, fourthIn, 3);
                cv::extractChannel(four, fourth, 3);
                // The fourth channel must come back exactly as the host wrote it.
                ASSERT_EQ(0, cv::norm(fourth, fourthIn, cv::NORM_INF));
                cv::Mat colours;
                cv::cvtColor(four, colours, cv::COLOR_BGRA2BGR);
                // With the fourth byte dropped, the four-byte result must match the BGR session's
                // frame exactly.
                ASSERT_EQ(0, cv::norm(colours, three, cv::NORM_INF));
            }
            // Each of these steps must have changed the portrait at least once; "colour 25" is the
            // colour step whose mode casts to 25.
            for (const char* drawing : {"colour 25", "lens 4", "fire", "mask", "eyes", "background"})
                EXPECT_EQ(1u, changed.count(drawing)) << drawing << " drew nothing on " << where;
        }
}

}  // namespace
}  // namespace quexal
