// The neural face path: faces found at any roll and followed by their
// landmarks, the picture placed on the eyes, several faces, the options'
// rules, and a missing model refused with the frame untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "mask/neural/landmark_placement.h"
#include "quexal/quexal.h"
#include "session/session.h"
#include "test_support.h"

namespace quexal::core {
namespace {

// The pupils of the astronaut photo (320x240), read off an enlargement of
// it by eye: the person's right eye, then her left.
const cv::Point2f kAstronautRightEye(107.5f, 101.5f), kAstronautLeftEye(150.0f, 103.5f);

// The photo enlarged by `scale`, turned by `degrees` (counter-clockwise on
// screen) about its face, centred at `centre` of a `frame` over a grey ground;
// `eyes` gets where the pupils land.
cv::Mat placedPhoto(cv::Size frame, double scale, double degrees, cv::Point2f centre,
                    std::array<cv::Point2f, 2>& eyes, cv::Mat canvas = {}) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    const cv::Point2f face = (kAstronautRightEye + kAstronautLeftEye) * 0.5f;
    cv::Matx23d m = cv::getRotationMatrix2D(face, degrees, scale);
    m(0, 2) += centre.x - face.x;
    m(1, 2) += centre.y - face.y;
    if (canvas.empty()) canvas = cv::Mat(frame, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::warpAffine(photo, canvas, m, frame, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    for (int i = 0; i < 2; ++i) {
        const cv::Point2f p = i == 0 ? kAstronautRightEye : kAstronautLeftEye;
        eyes[static_cast<std::size_t>(i)] = {static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                                              static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2))};
    }
    return canvas;
}

// A neural session with a glasses picture of two magenta discs where the
// lenses' centres are, so that the drawn eyes can be found in the output.
constexpr int kPictureWidth = 200, kPictureHeight = 190;
const cv::Vec3b kMarker(255, 0, 255);

void prepareNeural(Session& s, cv::Size frame) {
    ASSERT_EQ(1, s.init(QUEXAL_DATA_ROOT, frame.width, -frame.height));
    cv::Mat picture(kPictureHeight, kPictureWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    for (int x : {75, 125}) cv::circle(picture, {x, 100}, 7, cv::Scalar(255, 0, 255, 255), cv::FILLED);
    ASSERT_EQ(QX_DONE, s.setMaskImage(picture.data, kPictureWidth, kPictureHeight, kMaskOnFacePoint,
                                      QX_MASK_MAGIC));
    ASSERT_EQ(QX_OPTION_SET, s.setOption("face_detector", QX_FACE_DETECTOR_NEURAL));
}

// The centroids of the marker discs drawn left and right of `split`.
std::vector<cv::Point2f> drawnMarkers(const cv::Mat& out, float split) {
    cv::Mat hits;
    cv::inRange(out, cv::Scalar(235, 0, 235), cv::Scalar(255, 20, 255), hits);
    cv::Moments left = cv::moments(hits.colRange(0, static_cast<int>(split)), true);
    cv::Moments right = cv::moments(hits.colRange(static_cast<int>(split), hits.cols), true);
    std::vector<cv::Point2f> found;
    if (left.m00 > 0) found.emplace_back(left.m10 / left.m00, left.m01 / left.m00);
    if (right.m00 > 0) found.emplace_back(right.m10 / right.m00 + split, right.m01 / right.m00);
    return found;
}

TEST(NeuralFaces, GlassesSitOnTheEyesAtEveryRoll) {
    const cv::Size size(640, 480);
    for (double roll : {-45.0, -20.0, 0.0, 30.0, 45.0}) {
        Session s;
        prepareNeural(s, size);
        std::array<cv::Point2f, 2> eyes;
        const cv::Mat frame = placedPhoto(size, 1.6, roll, {320, 230}, eyes);
        cv::Mat out;
        for (int i = 0; i < 3; ++i) {
            out = frame.clone();
            ASSERT_EQ(QX_DONE, s.processMask(out.data, 0)) << roll;
        }
        const float e = static_cast<float>(cv::norm(eyes[1] - eyes[0]));
        const std::vector<cv::Point2f> drawn = drawnMarkers(out, (eyes[0].x + eyes[1].x) / 2);
        ASSERT_EQ(2u, drawn.size()) << "roll " << roll;
        const cv::Point2f midError = (drawn[0] + drawn[1]) * 0.5f - (eyes[0] + eyes[1]) * 0.5f;
        EXPECT_LT(cv::norm(midError), 0.15 * e) << "roll " << roll;
        const double drawnAngle = std::atan2(drawn[1].y - drawn[0].y, drawn[1].x - drawn[0].x);
        const double trueAngle = std::atan2(eyes[1].y - eyes[0].y, eyes[1].x - eyes[0].x);
        EXPECT_NEAR(trueAngle * 180 / CV_PI, drawnAngle * 180 / CV_PI, 3.0) << "roll " << roll;
    }
}

TEST(NeuralFaces, EveryFaceUpToMaxFacesAndNoneInAnEmptyRoom) {
    const cv::Size size(1280, 720);
    std::array<cv::Point2f, 2> left, right;
    cv::Mat two = placedPhoto(size, 1.5, 10, {330, 330}, left);
    two = placedPhoto(size, 1.5, -15, {950, 360}, right, two);

    Session s;
    prepareNeural(s, size);
    cv::Mat out = two.clone();
    ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
    EXPECT_EQ(1u, s.face.neuralFaces()->poses().size());
    ASSERT_EQ(QX_OPTION_SET, s.setOption("max_faces", 2));
    for (int i = 0; i < 20 && s.face.neuralFaces()->poses().size() < 2; ++i) {
        out = two.clone();
        ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
    }
    ASSERT_EQ(2u, s.face.neuralFaces()->poses().size());
    EXPECT_EQ(2u, drawnMarkers(out(cv::Rect(0, 0, 640, 720)), (left[0].x + left[1].x) / 2).size());
    EXPECT_EQ(2u, drawnMarkers(out(cv::Rect(640, 0, 640, 720)), (right[0].x + right[1].x) / 2 - 640).size());

    // Rooms without people: nothing is drawn.
    for (const char* room : {"rocket_320x240.png", "coffee_320x240.png"}) {
        const cv::Mat photo = cv::imread(std::string(QUEXAL_TEST_DATA) + "/../../data/sample/" + room);
        ASSERT_FALSE(photo.empty());
        cv::Mat scene;
        cv::resize(photo, scene, size);
        for (int i = 0; i < 10; ++i) {
            out = scene.clone();
            ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
            EXPECT_EQ(0, cv::norm(out, scene, cv::NORM_INF)) << room;
        }
    }

    // A walk over the launch pad at 640x480, enlarged 1 to 1.8 times and
    // panned, with a fixed field of sensor noise: on its frame 144 the mesh
    // laid over the rocket's nose cone once passed as a new face (face
    // score 0.94).
    const cv::Size small(640, 480);
    const cv::Mat pad = cv::imread(std::string(QUEXAL_TEST_DATA) + "/../../data/sample/rocket_320x240.png");
    cv::RNG rng(20261213);
    cv::Mat field(small.height + 64, small.width + 64, CV_16SC3);
    rng.fill(field, cv::RNG::NORMAL, 0, 3.0);
    Session room;
    prepareNeural(room, small);
    for (int i = 0; i < 146; ++i) {
        const double zoom = 1.4 + 0.4 * std::sin(i * 0.05), pan = 0.5 + 0.5 * std::sin(i * 0.11);
        cv::Mat big, view;
        cv::resize(pad, big, {cvRound(small.width * zoom), cvRound(small.height * zoom)}, 0, 0, cv::INTER_CUBIC);
        const cv::Point corner(cvRound((big.cols - small.width) * pan), cvRound((big.rows - small.height) * (1 - pan)));
        big(cv::Rect(corner, small)).convertTo(view, CV_16SC3);
        const cv::Rect offset(rng.uniform(0, 64), rng.uniform(0, 64), small.width, small.height);
        cv::Mat noisy;
        cv::add(view, field(offset), noisy, cv::noArray(), CV_8UC3);
        out = noisy.clone();
        ASSERT_EQ(QX_DONE, room.processMask(out.data, 0));
        EXPECT_EQ(0, cv::norm(out, noisy, cv::NORM_INF)) << "frame " << i;
    }
}

TEST(NeuralFaces, OptionsFollowTheDetectorAndAMissingModelIsRefused) {
    Session s;
    ASSERT_EQ(1, s.init(QUEXAL_DATA_ROOT, 320, -240));
    // The cascades follow one face.
    EXPECT_EQ(QX_OPTION_OUT_OF_RANGE, s.setOption("max_faces", 2));
    EXPECT_EQ(QX_OPTION_SET, s.setOption("max_faces", 1));
    ASSERT_EQ(QX_OPTION_SET, s.setOption("face_detector", QX_FACE_DETECTOR_NEURAL));
    EXPECT_EQ(QX_OPTION_SET, s.setOption("max_faces", 8));
    ASSERT_EQ(QX_OPTION_SET, s.setOption("face_detector", QX_FACE_DETECTOR_CASCADES));
    EXPECT_EQ(QX_OPTION_OUT_OF_RANGE, s.setOption("max_faces", 3));
    EXPECT_FALSE(s.face.neural());

    // A data folder with the cascades and no models: refused, untouched.
    const std::string folder = test::makeDataFolderWithout("none");
    Session bare;
    ASSERT_EQ(1, bare.init(folder.c_str(), 640, -480));
    std::vector<uint8_t> picture(200 * 190 * 4, 255);
    ASSERT_EQ(QX_DONE, bare.setMaskImage(picture.data(), 200, 190, kMaskOnFacePoint, QX_MASK_MAGIC));
    ASSERT_EQ(QX_OPTION_SET, bare.setOption("face_detector", QX_FACE_DETECTOR_NEURAL));
    std::array<cv::Point2f, 2> eyes;
    const cv::Mat frame = placedPhoto({640, 480}, 1.6, 0, {320, 230}, eyes);
    for (int mode : {QX_MASK_DRAW_PICTURE, QX_MASK_PIXELATE_EYES}) {
        cv::Mat out = frame.clone();
        EXPECT_EQ(QX_MASK_NOT_READY, bare.processMask(out.data, mode));
        EXPECT_EQ(0, cv::norm(out, frame, cv::NORM_INF));
    }
}

// The search beside the stream: frames pass untouched until it answers,
// then the face is followed on the stream; a re-init, a switch back to the
// cascades and a destroy while it runs are clean (TSan runs this).
TEST(AsyncDetectOption, NeuralSearchBesideTheStream) {
    const cv::Size size(640, 480);
    std::array<cv::Point2f, 2> eyes;
    const cv::Mat frame = placedPhoto(size, 1.6, 20, {320, 230}, eyes);
    {
        Session s;
        prepareNeural(s, size);
        ASSERT_EQ(QX_OPTION_SET, s.setOption("async_detect", 1));
        cv::Mat out = frame.clone();
        ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
        EXPECT_EQ(0, cv::norm(out, frame, cv::NORM_INF));  // handed over only
        int calls = 1;
        for (; calls < 500 && cv::norm(out, frame, cv::NORM_INF) == 0; ++calls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            out = frame.clone();
            ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
        }
        EXPECT_LT(calls, 500);
        EXPECT_EQ(2u, drawnMarkers(out, (eyes[0].x + eyes[1].x) / 2).size());

        prepareNeural(s, {320, 240});  // a new size while nothing runs, then one while it does
        cv::Mat small;
        cv::resize(frame, small, {320, 240});
        ASSERT_EQ(QX_DONE, s.processMask(small.data, 0));
        ASSERT_EQ(1, s.init(QUEXAL_DATA_ROOT, size.width, -size.height));
        ASSERT_EQ(QX_OPTION_SET, s.setOption("face_detector", QX_FACE_DETECTOR_CASCADES));
        ASSERT_EQ(QX_OPTION_SET, s.setOption("face_detector", QX_FACE_DETECTOR_NEURAL));
        out = frame.clone();
        ASSERT_EQ(QX_DONE, s.processMask(out.data, 0));
    }  // destroyed with a search running

    // Again and again: a destroy must wait for the search before anything
    // the search reads goes (this once crashed about one run in forty).
    for (int i = 0; i < 24; ++i) {
        Session s;
        prepareNeural(s, {320, 240});
        ASSERT_EQ(QX_OPTION_SET, s.setOption("async_detect", 1));
        cv::Mat small;
        cv::resize(frame, small, {320, 240});
        ASSERT_EQ(QX_DONE, s.processMask(small.data, 0));
    }
}

// Networks are per session: two neural sessions on two threads give the
// bytes each gives alone (TSan runs this too).
TEST(SessionThreads, NeuralFacesOnTwoThreadsGiveSoloBytes) {
    const cv::Size size(640, 480);
    std::array<cv::Point2f, 2> eyes;
    const cv::Mat frames[] = {placedPhoto(size, 1.6, 25, {320, 230}, eyes),
                              placedPhoto(size, 1.2, -35, {300, 250}, eyes)};
    const auto run = [&](int which, std::vector<cv::Mat>& out) {
        Session s;
        prepareNeural(s, size);
        for (int i = 0; i < 4; ++i) {
            out.push_back(frames[which].clone());
            s.processMask(out.back().data, i % 2 == 0 ? QX_MASK_DRAW_PICTURE : QX_MASK_BLUR_EYES);
        }
    };
    std::vector<cv::Mat> solo[2], together[2];
    run(0, solo[0]);
    run(1, solo[1]);
    std::thread other([&] { run(1, together[1]); });
    run(0, together[0]);
    other.join();
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(0, cv::norm(solo[k][i], together[k][i], cv::NORM_INF)) << k << " frame " << i;
}

}  // namespace
}  // namespace quexal::core
