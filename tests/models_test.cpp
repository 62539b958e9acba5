// The network runner and the model decoders on real photos, and the
// refusals for model files that are missing, cut short or of another shape.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "models/face_decoders.h"
#include "models/network_runner.h"
#include "models/onnx_input_shape.h"
#include "models/person_mask.h"
#include "counting_allocator.h"
#include "test_support.h"

namespace quexal::core {
namespace {

const std::string kModelDir = std::string(QUEXAL_DATA_ROOT) + "/QXdata/models/";

// A photo of data/sample (a scene without people).
cv::Mat samplePhoto(const std::string& name) {
    return cv::imread(std::string(QUEXAL_TEST_DATA) + "/../../data/sample/" + name, cv::IMREAD_COLOR);
}

// Read off the photos by eye (320x240 pixels): the person's right eye is on
// the picture's left.
struct FacePoints {
    const char* photo;
    cv::Point2f rightEye, leftEye, nose, mouth;
};
const FacePoints kAstronaut{"astronaut_320x240.png", {107.5f, 101}, {150, 103}, {127, 130}, {126, 146}};
const FacePoints kSolvay{"solvay_face_320x240.png", {137, 125}, {180, 125}, {159, 152}, {160, 175}};

// A coarse hand-drawn outline of the astronaut: hair, face, suit.
const std::vector<cv::Point> kAstronautOutline{
    {57, 80},   {60, 55},   {75, 30},   {100, 17},  {130, 14},  {160, 17},  {185, 28}, {200, 45},
    {206, 70},  {203, 95},  {192, 112}, {180, 122}, {175, 140}, {185, 155}, {200, 175}, {210, 205},
    {215, 240}, {5, 240},   {15, 200},  {35, 172},  {60, 155},  {80, 145},  {75, 125}, {62, 110}};

// A picture of the photo `scale` times larger, turned by `degrees` about
// its centre (counter-clockwise as seen), and where a photo point lands.
struct Posed {
    cv::Mat frame;
    cv::Matx23d map;
    cv::Point2f operator()(cv::Point2f p) const {
        return {static_cast<float>(map(0, 0) * p.x + map(0, 1) * p.y + map(0, 2)),
                static_cast<float>(map(1, 0) * p.x + map(1, 1) * p.y + map(1, 2))};
    }
};
Posed pose(const cv::Mat& photo, double scale, double degrees) {
    const cv::Size size(cvRound(photo.cols * scale), cvRound(photo.rows * scale));
    cv::Mat m = cv::getRotationMatrix2D({photo.cols / 2.0f, photo.rows / 2.0f}, degrees, scale);
    m.at<double>(0, 2) += (size.width - photo.cols) / 2.0;
    m.at<double>(1, 2) += (size.height - photo.rows) / 2.0;
    Posed posed{cv::Mat(), cv::Matx23d(m)};
    // The map above is for continuous points; warpAffine works on indices.
    cv::Mat indices = m.clone();
    indices.at<double>(0, 2) += 0.5 * (m.at<double>(0, 0) + m.at<double>(0, 1)) - 0.5;
    indices.at<double>(1, 2) += 0.5 * (m.at<double>(1, 0) + m.at<double>(1, 1)) - 0.5;
    cv::warpAffine(photo, posed.frame, indices, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return posed;
}

std::unique_ptr<NetworkRunner> readyRunner(const ModelDescription& desc) {
    auto runner = std::make_unique<NetworkRunner>(desc);
    EXPECT_EQ(ModelStatus::Ready, runner->load(QUEXAL_DATA_ROOT)) << runner->message();
    return runner;
}

std::vector<Face> detectFaces(NetworkRunner& detector, const cv::Mat& frame) {
    const bool fullRange = std::string(detector.description().file) == kFaceDetectionFullRange.file;
    FaceDetectionDecoder decoder(fullRange ? kFullRangeAnchors : kShortRangeAnchors);
    std::vector<Face> faces;
    const ModelRegion region = letterboxRegion(frame.size(), {detector.description().inputWidth,
                                                              detector.description().inputHeight});
    EXPECT_EQ(RunResult::Ran, detector.run(frame, region));
    decoder.decode(detector.output(0), detector.output(1), region, decoder.defaultOptions(), faces);
    return faces;
}

TEST(ModelRegion, MapsBothWaysAndMatchesTheWarpMatrix) {
    const ModelRegion turned = turnedRegion({200, 150}, {90, 60}, 0.6f, {192, 128});
    for (const cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(192, 128), cv::Point2f(37.5f, 100)}) {
        const cv::Point2f back = turned.toModel(turned.toFrame(p));
        EXPECT_NEAR(p.x, back.x, 1e-3);
        EXPECT_NEAR(p.y, back.y, 1e-3);
        // Index i is the continuous point i + 0.5 on both sides.
        const cv::Matx23d m = turned.modelToFrameIndices();
        const cv::Point2f frame = turned.toFrame(p + cv::Point2f(0.5f, 0.5f)) - cv::Point2f(0.5f, 0.5f);
        EXPECT_NEAR(frame.x, m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), 1e-3);
        EXPECT_NEAR(frame.y, m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2), 1e-3);
    }
    // The model's x axis runs along the angle; the centre maps to the centre.
    const cv::Point2f c = turned.toFrame({96, 64});
    EXPECT_NEAR(200, c.x, 1e-3);
    EXPECT_NEAR(150, c.y, 1e-3);
    const cv::Point2f right = turned.toFrame({192, 64});
    EXPECT_NEAR(45 * std::cos(0.6), right.x - 200, 1e-3);
    EXPECT_NEAR(45 * std::sin(0.6), right.y - 150, 1e-3);
    // Letterbox keeps the aspect: a 640x480 frame sits in a 640x640 square.
    const ModelRegion box = letterboxRegion({640, 480}, {128, 128});
    EXPECT_NEAR(-80, box.toFrame({0, 0}).y, 1e-3);
    EXPECT_NEAR(640, box.toFrame({128, 128}).x, 1e-3);
}

TEST(ModelPersonSegmentation, MaskCoversThePersonAndNothingInAnEmptyScene) {
    const cv::Mat astronaut = test::loadPhoto("astronaut_320x240.png");
    cv::Mat outline = cv::Mat::zeros(astronaut.size(), CV_8U);
    cv::fillPoly(outline, std::vector<std::vector<cv::Point>>{kAstronautOutline}, cv::Scalar(255));
    // The launch pad has nobody in it. (The coffee cup will not do: a model
    // trained on selfies takes much of the cup for a person.)
    const cv::Mat rocket = samplePhoto("rocket_320x240.png");
    ASSERT_FALSE(rocket.empty());

    for (const ModelDescription* desc : {&kSelfieSegmentation, &kSelfieSegmentationLandscape}) {
        SCOPED_TRACE(desc->file);
        auto runner = readyRunner(*desc);
        PersonMaskDecoder decoder;
        for (double scale : {1.0, 4.0}) {
            const Posed posed = pose(astronaut, scale, 0);
            cv::Mat scaledOutline, mask;
            cv::resize(outline, scaledOutline, posed.frame.size(), 0, 0, cv::INTER_NEAREST);
            const ModelRegion region = stretchRegion(posed.frame.size(), {desc->inputWidth, desc->inputHeight});
            ASSERT_EQ(RunResult::Ran, runner->run(posed.frame, region));
            ASSERT_TRUE(decoder.decode(runner->output(0), region, posed.frame.size(), mask));
            ASSERT_EQ(posed.frame.size(), mask.size());
            const cv::Mat person = mask > 127;
            const double overlap = cv::countNonZero(person & scaledOutline);
            const double iou = overlap / cv::countNonZero(person | scaledOutline);
            EXPECT_GT(iou, 0.85) << "scale " << scale;
        }
        cv::Mat mask;
        const ModelRegion region = stretchRegion(rocket.size(), {desc->inputWidth, desc->inputHeight});
        ASSERT_EQ(RunResult::Ran, runner->run(rocket, region));
        ASSERT_TRUE(decoder.decode(runner->output(0), region, rocket.size(), mask));
        EXPECT_LT(cv::countNonZero(mask > 127), static_cast<int>(rocket.total() / 100));
    }
}

// The best face's eyes on the eyes, within `eyeShare` of the eye distance
// (the detector's keypoints are coarse), its box around nose and mouth.
void expectFaceOn(const std::vector<Face>& faces, const FacePoints& truth, const Posed& posed, double scale,
                  float minScore, double eyeShare = 0.2) {
    ASSERT_FALSE(faces.empty());
    const Face& face = faces[0];
    EXPECT_GT(face.score, minScore);
    const double tolerance = eyeShare * cv::norm(truth.leftEye - truth.rightEye) * scale;
    EXPECT_LT(cv::norm(face.keypoint(FaceKeypoint::RightEye) - posed(truth.rightEye)), tolerance);
    EXPECT_LT(cv::norm(face.keypoint(FaceKeypoint::LeftEye) - posed(truth.leftEye)), tolerance);
    EXPECT_TRUE(face.box.contains(posed(truth.nose)));
    EXPECT_TRUE(face.box.contains(posed(truth.mouth)));
}

// Each face, in larger frames and turned 30 degrees (which the cascades
// lose). The Solvay crop holds part of a neighbour's face at its left edge,
// which turned frames may add after the main one.
TEST(ModelFaceDetection, ShortRangeFindsEachFaceWithItsEyesOnTheEyes) {
    auto detector = readyRunner(kFaceDetectionShortRange);
    for (const FacePoints& truth : {kAstronaut, kSolvay}) {
        for (const auto& [scale, degrees] : {std::pair{1.0, 0.0}, {2.0, 0.0}, {4.0, 0.0}, {2.0, 30.0}, {2.0, -30.0}}) {
            SCOPED_TRACE(std::string(truth.photo) + " scale " + std::to_string(scale) + " turned " +
                         std::to_string(degrees));
            const Posed posed = pose(test::loadPhoto(truth.photo), scale, degrees);
            const std::vector<Face> faces = detectFaces(*detector, posed.frame);
            expectFaceOn(faces, truth, posed, scale, 0.7f);
            if (&truth == &kAstronaut) EXPECT_EQ(1u, faces.size());
        }
    }
    EXPECT_TRUE(detectFaces(*detector, samplePhoto("rocket_320x240.png")).empty());
}

// The full-range model finds the portrait small in a wide frame, where the
// short-range one finds nothing; the face is 15 input pixels wide there, so
// each eye keypoint need only be nearer its eye than the other eye.
TEST(ModelFaceDetection, FullRangeFindsTheFaceFarFromTheCamera) {
    auto full = readyRunner(kFaceDetectionFullRange);
    auto shortRange = readyRunner(kFaceDetectionShortRange);
    const cv::Mat photo = test::loadPhoto(kAstronaut.photo);
    Posed far{cv::Mat(720, 1280, CV_8UC3, cv::Scalar(90, 100, 110)), cv::Matx23d(1, 0, 500, 0, 1, 100)};
    photo.copyTo(far.frame(cv::Rect(500, 100, photo.cols, photo.rows)));
    expectFaceOn(detectFaces(*full, far.frame), kAstronaut, far, 1.0, 0.6f, 0.5);
    EXPECT_TRUE(detectFaces(*shortRange, far.frame).empty());
    // Close, it decodes as precisely as the short-range model.
    const Posed close = pose(photo, 2.0, 0.0);
    expectFaceOn(detectFaces(*full, close.frame), kAstronaut, close, 2.0, 0.6f);
    EXPECT_TRUE(detectFaces(*full, samplePhoto("rocket_320x240.png")).empty());
}

// The landmark model on the crop the detection gives, upright and turned.
TEST(ModelFaceLandmarks, LandOnEyesNoseAndMouth) {
    auto detector = readyRunner(kFaceDetectionShortRange);
    auto mesh = readyRunner(kFaceLandmarks);
    FaceLandmarks landmarks;
    for (const FacePoints& truth : {kAstronaut, kSolvay}) {
        for (const double degrees : {0.0, 30.0, -40.0}) {
            SCOPED_TRACE(std::string(truth.photo) + " turned " + std::to_string(degrees));
            const Posed posed = pose(test::loadPhoto(truth.photo), 2.0, degrees);
            const std::vector<Face> faces = detectFaces(*detector, posed.frame);
            ASSERT_FALSE(faces.empty());
            const ModelRegion crop = faceLandmarkRegion(faces[0]);
            EXPECT_NEAR(-degrees * CV_PI / 180, crop.angle, 0.15);
            ASSERT_EQ(RunResult::Ran, mesh->run(posed.frame, crop));
            decodeFaceLandmarks(mesh->output(0), mesh->output(1), crop, landmarks);
            EXPECT_GT(landmarks.presence, 0.9f);
            auto at = [&](int i) { return cv::Point2f(landmarks.points[i].x, landmarks.points[i].y); };
            const double tolerance = 2.0 * 6.0;
            EXPECT_LT(cv::norm((at(kLandmarkRightEyeOuter) + at(kLandmarkRightEyeInner)) / 2 - posed(truth.rightEye)),
                      tolerance);
            EXPECT_LT(cv::norm((at(kLandmarkLeftEyeOuter) + at(kLandmarkLeftEyeInner)) / 2 - posed(truth.leftEye)),
                      tolerance);
            EXPECT_LT(cv::norm(at(kLandmarkNoseTip) - posed(truth.nose)), tolerance);
            EXPECT_LT(cv::norm((at(kLandmarkUpperLipCentre) + at(kLandmarkLowerLipCentre)) / 2 - posed(truth.mouth)),
                      tolerance);
        }
    }
    // A crop with no face in it says so.
    const cv::Mat coffee = samplePhoto("coffee_320x240.png");
    const ModelRegion crop = turnedRegion({160, 120}, {200, 200}, 0, {192, 192});
    ASSERT_EQ(RunResult::Ran, mesh->run(coffee, crop));
    decodeFaceLandmarks(mesh->output(0), mesh->output(1), crop, landmarks);
    EXPECT_LT(landmarks.presence, 0.5f);
}

// Outputs of the wrong size, type or values decode to nothing, not to
// garbage: no faces, no presence, the mask left alone.
TEST(ModelDecoders, TurnAwayMalformedOutputs) {
    const ModelRegion region = letterboxRegion({640, 480}, {128, 128});
    FaceDetectionDecoder detector;
    std::vector<Face> faces(3);
    const int regressorDims[] = {1, kFaceAnchorCount, kFaceRegressorWidth};
    const int scoreDims[] = {1, kFaceAnchorCount, 1};
    cv::Mat regressors(3, regressorDims, CV_32F, cv::Scalar(std::nanf(""))), scores(3, scoreDims, CV_32F);
    scores.setTo(std::nanf(""));
    detector.decode(regressors, scores, region, {}, faces);
    EXPECT_TRUE(faces.empty());
    scores.setTo(10.0f);  // certain faces, but boxes of no size
    regressors.setTo(0.0f);
    detector.decode(regressors, scores, region, {}, faces);
    EXPECT_TRUE(faces.empty());
    detector.decode(cv::Mat(), cv::Mat(), region, {}, faces);
    EXPECT_TRUE(faces.empty());
    FaceDetectionDecoder fullRange(kFullRangeAnchors);
    fullRange.decode(regressors, scores, region, {}, faces);  // short-range outputs
    EXPECT_TRUE(faces.empty());

    FaceLandmarks landmarks;
    landmarks.presence = 1.0f;
    const cv::Mat points(1, kFaceLandmarkCount * 3, CV_32F, cv::Scalar(10.0f));
    decodeFaceLandmarks(points, cv::Mat(1, 1, CV_32F, cv::Scalar(std::nanf(""))), region, landmarks);
    EXPECT_EQ(0.0f, landmarks.presence);
    decodeFaceLandmarks(points.colRange(0, 30), cv::Mat(1, 1, CV_32F, cv::Scalar(5.0f)), region, landmarks);
    EXPECT_EQ(0.0f, landmarks.presence);

    PersonMaskDecoder masks;
    cv::Mat mask(480, 640, CV_8U, cv::Scalar(7));
    const ModelRegion square = stretchRegion({640, 480}, {256, 256});
    EXPECT_FALSE(masks.decode(cv::Mat(144, 256, CV_32F, cv::Scalar(1.0f)), square, {640, 480}, mask));
    EXPECT_FALSE(masks.decode(cv::Mat(256, 256, CV_8U, cv::Scalar(1)), square, {640, 480}, mask));
    EXPECT_EQ(7, mask.at<uint8_t>(100, 100));
}

TEST(NetworkRunner, ReusesItsBuffersFromFrameToFrame) {
    auto runner = readyRunner(kSelfieSegmentation);
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    PersonMaskDecoder decoder;
    cv::Mat mask;
    const ModelRegion region = stretchRegion(photo.size(), {256, 256});
    ASSERT_EQ(RunResult::Ran, runner->run(photo, region));
    ASSERT_TRUE(decoder.decode(runner->output(0), region, photo.size(), mask));
    const void* input = runner->input().data;
    const void* output = runner->output(0).data;
    const void* maskData = mask.data;

    // Static: a buffer made through it may be released after this test.
    static test::CountingAllocator counting;
    counting.count = 0;
    cv::MatAllocator* const usual = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(&counting);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(RunResult::Ran, runner->prepareInput(photo, region));
        cv::Mat::setDefaultAllocator(usual);  // OpenCV's own layers are not ours to count
        ASSERT_EQ(RunResult::Ran, runner->forward());
        cv::Mat::setDefaultAllocator(&counting);
        ASSERT_TRUE(decoder.decode(runner->output(0), region, photo.size(), mask));
    }
    cv::Mat::setDefaultAllocator(usual);
    EXPECT_EQ(0, counting.count);
    EXPECT_EQ(input, runner->input().data);
    EXPECT_EQ(output, runner->output(0).data);
    EXPECT_EQ(maskData, mask.data);
}

std::string writeModelCopy(const std::string& name, const std::string& from, double keepFraction) {
    const std::vector<uint8_t> bytes = test::readFile(kModelDir + from);
    EXPECT_FALSE(bytes.empty());
    const auto keep = static_cast<std::ptrdiff_t>(static_cast<double>(bytes.size()) * keepFraction);
    const std::string path = test::tempPath(name);
    test::writeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
    return path;
}

TEST(NetworkRunner, RefusesMissingCorruptAndWrongShapedModels) {
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    const cv::Mat before = photo.clone();
    const ModelRegion region = letterboxRegion(photo.size(), {128, 128});

    NetworkRunner missing(kFaceDetectionShortRange);
    EXPECT_EQ(ModelStatus::NotLoaded, missing.status());
    EXPECT_EQ(RunResult::ModelRefused, missing.run(photo, region));
    EXPECT_EQ(ModelStatus::Missing, missing.load("/nonexistent-quexal-folder"));
    EXPECT_NE(std::string::npos, missing.message().find("face_detection_short_range.onnx"));
    EXPECT_EQ(RunResult::ModelRefused, missing.run(photo, region));
    // Only the first load tries: the session's answer stays put.
    EXPECT_EQ(ModelStatus::Missing, missing.load(QUEXAL_DATA_ROOT));
    // A folder where the file should be is missing too.
    NetworkRunner folder(kFaceDetectionShortRange);
    EXPECT_EQ(ModelStatus::Missing, folder.loadFile(kModelDir));

    const struct {
        const char* name;
        std::string path;
        const ModelDescription* desc;
        ModelStatus expected;
    } cases[] = {
        {"cut to half", writeModelCopy("half.onnx", "face_detection_short_range.onnx", 0.5),
         &kFaceDetectionShortRange, ModelStatus::Corrupt},
        {"cut to 100 bytes", writeModelCopy("head.onnx", "face_landmark.onnx", 100.0 / 2430952),
         &kFaceLandmarks, ModelStatus::Corrupt},
        {"empty", writeModelCopy("empty.onnx", "face_landmark.onnx", 0.0), &kFaceLandmarks,
         ModelStatus::Corrupt},
        {"landscape for square", writeModelCopy("landscape.onnx", "selfie_segmentation_landscape.onnx", 1.0),
         &kSelfieSegmentation, ModelStatus::WrongShape},
        {"landmarks for detector", writeModelCopy("mesh.onnx", "face_landmark.onnx", 1.0),
         &kFaceDetectionShortRange, ModelStatus::WrongShape},
        {"detector for landmarks", writeModelCopy("detector.onnx", "face_detection_short_range.onnx", 1.0),
         &kFaceLandmarks, ModelStatus::WrongShape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRunner runner(*c.desc);
        EXPECT_EQ(c.expected, runner.loadFile(c.path));
        EXPECT_FALSE(runner.message().empty());
        EXPECT_EQ(RunResult::ModelRefused, runner.run(photo, region));
        EXPECT_EQ(RunResult::ModelRefused, runner.forward());
        EXPECT_TRUE(runner.output(0).empty());
        std::remove(c.path.c_str());
    }
    EXPECT_EQ(0.0, cv::norm(photo, before, cv::NORM_INF));

    // A ready runner turns away frames it cannot read.
    auto ready = readyRunner(kFaceDetectionShortRange);
    EXPECT_EQ(RunResult::BadFrame, ready->run(cv::Mat(), region));
    EXPECT_EQ(RunResult::BadFrame, ready->run(cv::Mat(240, 320, CV_8UC1, cv::Scalar(0)), region));
}

// Files cut anywhere or with bytes changed in their structure load to a
// status, never a crash (the input-shape reader walks untrusted bytes).
TEST(NetworkRunner, SurvivesCutAndAlteredModelFiles) {
    const std::vector<uint8_t> bytes = test::readFile(kModelDir + "face_detection_short_range.onnx");
    ASSERT_FALSE(bytes.empty());
    const std::string path = test::tempPath("altered.onnx");
    const cv::Mat photo = test::loadPhoto("astronaut_320x240.png");
    const ModelRegion region = letterboxRegion(photo.size(), {128, 128});
    cv::RNG rng(22);
    for (int trial = 0; trial < 24; ++trial) {
        std::vector<uint8_t> altered = bytes;
        if (trial % 2 == 0) {
            altered.resize(static_cast<std::size_t>(rng.uniform(0, static_cast<int>(bytes.size()))));
        } else {
            // The graph's structure (not the weights) is at the file's ends.
            for (int k = 0; k < 8; ++k) {
                const int span = 4096;
                const int at = rng.uniform(0, 2) ? rng.uniform(0, span)
                                                 : static_cast<int>(bytes.size()) - 1 - rng.uniform(0, span);
                altered[static_cast<std::size_t>(at)] = static_cast<uint8_t>(rng.uniform(0, 256));
            }
        }
        test::writeFile(path, altered);
        std::vector<int64_t> dims;
        declaredInputShape(altered.data(), altered.size(), dims);
        NetworkRunner runner(kFaceDetectionShortRange);
        const ModelStatus status = runner.loadFile(path);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + runner.message());
        if (trial % 2 == 0) EXPECT_NE(ModelStatus::Ready, status);
        const RunResult result = runner.run(photo, region);
        EXPECT_EQ(status == ModelStatus::Ready, result == RunResult::Ran);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quexal::core
