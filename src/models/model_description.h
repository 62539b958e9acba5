// What the library knows about each neural model it ships: the file under
// QXdata/models, the input the network takes and the outputs it must give.
// The files are MediaPipe's models converted by tools/models (see
// data/models/NOTICE); their inputs are NCHW float RGB.
#pragma once

#include <array>
#include <cstddef>

namespace quexal::core {

inline constexpr int kMaxModelOutputs = 2;
inline constexpr int kMaxOutputRank = 4;

struct OutputDescription {
    const char* name = nullptr;
    // The shape OpenCV reports for this output; unused trailing entries 0.
    std::array<int, kMaxOutputRank> shape{};
};

struct ModelDescription {
    const char* file;  // under <data path>/QXdata/models/
    int inputWidth;
    int inputHeight;
    // Each RGB channel is fed as pixel / 255 * inputScale + inputOffset.
    float inputScale;
    float inputOffset;
    int outputCount;
    std::array<OutputDescription, kMaxModelOutputs> outputs;
};

// Folder of the models, relative to the host's data path.
#if defined(_WIN32)
inline constexpr const char* kModelFolder = "\\QXdata\\models\\";
#else
inline constexpr const char* kModelFolder = "/QXdata/models/";
#endif

// Person segmentation, square input: a probability per input pixel.
inline constexpr ModelDescription kSelfieSegmentation{
    "selfie_segmentation.onnx", 256, 256, 1.0f, 0.0f, 1,
    {{{"mask", {1, 1, 256, 256}}}}};

// Person segmentation, landscape input (wide frames at less cost).
inline constexpr ModelDescription kSelfieSegmentationLandscape{
    "selfie_segmentation_landscape.onnx", 256, 144, 1.0f, 0.0f, 1,
    {{{"mask", {1, 1, 144, 256}}}}};

// Short-range face detector: 896 anchors, each with a box, six keypoints
// (16 values) and a score logit.
inline constexpr int kFaceAnchorCount = 896;
inline constexpr int kFaceRegressorWidth = 16;
inline constexpr ModelDescription kFaceDetectionShortRange{
    "face_detection_short_range.onnx", 128, 128, 2.0f, -1.0f, 2,
    {{{"regressors", {1, kFaceAnchorCount, kFaceRegressorWidth, 0}},
      {"classificators", {1, kFaceAnchorCount, 1, 0}}}}};

// Full-range face detector (faces farther from the camera): 2304 anchors.
inline constexpr int kFaceAnchorCountFullRange = 2304;
inline constexpr ModelDescription kFaceDetectionFullRange{
    "face_detection_full_range.onnx", 192, 192, 2.0f, -1.0f, 2,
    {{{"regressors", {1, kFaceAnchorCountFullRange, kFaceRegressorWidth, 0}},
      {"classificators", {1, kFaceAnchorCountFullRange, 1, 0}}}}};

// 468 face landmarks (x, y, z in input pixels) and a face presence logit.
inline constexpr int kFaceLandmarkCount = 468;
inline constexpr ModelDescription kFaceLandmarks{
    "face_landmark.onnx", 192, 192, 1.0f, 0.0f, 2,
    {{{"landmarks", {1, kFaceLandmarkCount * 3, 1, 1}},
      {"face_flag", {1, 1, 1, 1}}}}};

}  // namespace quexal::core
