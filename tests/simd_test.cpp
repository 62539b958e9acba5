// Every vector kernel against its portable rows: each effect runs a short
// stream twice, once as the processor allows and once with the portable
// rows forced, on a real photo, on noise and at an odd size; the frames
// must be the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/simd.h"
#include "face_frames.h"
#include "portable_rows.h"
#include "quexal/quexal.hpp"
#include "test_support.h"

namespace quexal::core {
namespace {

constexpr int kFrames = 4;

// One effect over a stream: prepares the session for the first frame, then
// runs on each frame in place.
struct EffectCase {
    std::string name;
    std::function<void(quexal::Session&, const cv::Mat& first)> prepare;
    std::function<void(quexal::Session&, uint8_t* frame)> run;
};

std::ostream& operator<<(std::ostream& out, const EffectCase& c) {
    return out << c.name;
}

// A stream of frames: the input moved by a pixel a frame so that trackers
// and exposure estimates have something to follow.
std::vector<cv::Mat> streamOf(const cv::Mat& input) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < kFrames; ++i) {
        const cv::Matx23d shift(1, 0, i, 0, 1, i / 2);
        cv::Mat moved;
        cv::warpAffine(input, moved, shift, input.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
        frames.push_back(moved);
    }
    return frames;
}

std::vector<cv::Mat> runStream(const EffectCase& effect, const std::vector<cv::Mat>& frames,
                               bool portable) {
    const test::PortableRows rows(portable);
    quexal::Session session;
    const cv::Size size = frames.front().size();
    EXPECT_TRUE(session.init(QUEXAL_DATA_ROOT, size.width, size.height, RowOrder::TopDown));
    effect.prepare(session, frames.front());
    std::vector<cv::Mat> out;
    for (const cv::Mat& frame : frames) {
        cv::Mat copy = frame.clone();
        effect.run(session, copy.data);
        out.push_back(copy);
    }
    return out;
}

void nothing(quexal::Session&, const cv::Mat&) {}

// The empty scene is the first frame with the middle third painted over.
void emptyScene(quexal::Session& s, const cv::Mat& first) {
    cv::Mat empty = first.clone();
    cv::rectangle(empty, cv::Rect(first.cols / 3, 0, first.cols / 3, first.rows),
                  cv::Scalar(40, 160, 200), cv::FILLED);
    ASSERT_EQ(s.snapshot(empty.data, empty.cols, empty.rows), QX_DONE);
    cv::Mat backdrop(first.rows / 2 + 1, first.cols / 2 + 3, CV_8UC3);
    cv::RNG(7).fill(backdrop, cv::RNG::UNIFORM, 0, 256);
    ASSERT_EQ(s.setBackgroundPicture(backdrop.data, backdrop.cols, backdrop.rows), QX_DONE);
}

void maskPicture(quexal::Session& s, const cv::Mat&) {
    const cv::Mat picture = cv::imread(QUEXAL_MASKS "/glasses_200x190.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(picture.type(), CV_8UC4);
    ASSERT_EQ(s.setMaskPicture(picture.data, picture.cols, picture.rows, MaskKind::OnFacePoint),
              QX_DONE);
}

std::vector<EffectCase> effectCases() {
    std::vector<EffectCase> cases;
    for (const QxName& mode : names(NameList::ColourModes))
        cases.push_back({std::string("colour_") + mode.name, nothing,
                         [m = mode.value](quexal::Session& s, uint8_t* f) {
                             s.colour(f, static_cast<Colour>(m));
                         }});
    cases.push_back({"background", emptyScene,
                     [](quexal::Session& s, uint8_t* f) { s.background(f, 0x00FFFF, 70); }});
    cases.push_back({"background_exposure",
                     [](quexal::Session& s, const cv::Mat& first) {
                         ASSERT_TRUE(s.setExposureCompensation(true));
                         emptyScene(s, first);
                     },
                     [](quexal::Session& s, uint8_t* f) { s.background(f); }});
    // The person segmentation: the soft blend, and its halo through edge steps.
    const auto personOverBlur = [](quexal::Session& s, const cv::Mat&) {
        ASSERT_TRUE(s.setSegmentation(Segmentation::Person));
        ASSERT_EQ(s.setBackgroundBlur(40), QX_DONE);
    };
    cases.push_back({"person_blur", personOverBlur, [](quexal::Session& s, uint8_t* f) { s.background(f); }});
    cases.push_back({"person_halo", personOverBlur,
                     [](quexal::Session& s, uint8_t* f) { s.background(f, 0x00FFFF); }});
    cases.push_back({"mask", maskPicture, [](quexal::Session& s, uint8_t* f) { s.mask(f); }});
    return cases;
}

// A portrait close up (faces, turned overlays), noise, and an odd size.
std::vector<std::pair<std::string, cv::Mat>> inputs() {
    const cv::Mat photo = test::loadPhoto("solvay_face_320x240.png");
    cv::Mat turned;
    const cv::Matx23d roll = cv::getRotationMatrix2D({320, 240}, 12, 1.0);
    cv::warpAffine(test::closeUp(photo, {640, 480}, 0.9), turned, roll, {640, 480});
    cv::Mat noise(240, 320, CV_8UC3);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat odd;
    cv::resize(test::loadPhoto("astronaut_320x240.png"), odd, {333, 251}, 0, 0, cv::INTER_AREA);
    return {{"portrait", turned}, {"noise", noise}, {"odd_size", odd}};
}

class VectorRows : public ::testing::TestWithParam<EffectCase> {};

TEST_P(VectorRows, GiveThePortableRowsBytes) {
    if (!simd::useAvx2()) GTEST_SKIP() << "no vector rows in this build or on this processor";
    bool acted = false;
    for (const auto& [what, input] : inputs()) {
        const std::vector<cv::Mat> frames = streamOf(input);
        const std::vector<cv::Mat> vector = runStream(GetParam(), frames, false);
        const std::vector<cv::Mat> portable = runStream(GetParam(), frames, true);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(0, cv::norm(vector[i], portable[i], cv::NORM_INF)) << what << " frame " << i;
            acted = acted || cv::norm(vector[i], frames[i], cv::NORM_INF) > 0;
        }
    }
    EXPECT_TRUE(acted) << "the effect changed no frame: nothing was compared";
}

INSTANTIATE_TEST_SUITE_P(Effects, VectorRows, ::testing::ValuesIn(effectCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quexal::core
