// Turning the face models' outputs into faces and landmarks in frame
// coordinates, the way MediaPipe's face detection and face mesh graphs do.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "models/model_region.h"
#include "models/model_description.h"

namespace quexal::core {

// The detector's keypoints, in its order. "Right" is the person's right:
// the eye on the left of an unmirrored picture.
enum class FaceKeypoint { RightEye, LeftEye, NoseTip, Mouth, RightEar, LeftEar, Count };
inline constexpr int kFaceKeypointCount = static_cast<int>(FaceKeypoint::Count);

struct Face {
    cv::Rect2f box;  // frame pixels
    std::array<cv::Point2f, kFaceKeypointCount> keypoints;
    float score = 0.0f;  // 0..1

    cv::Point2f keypoint(FaceKeypoint k) const { return keypoints[static_cast<std::size_t>(k)]; }
};

struct FaceDetectionOptions {
    float minScore = 0.5f;            // MediaPipe's threshold for the short-range detector
    float suppressionOverlap = 0.3f;  // IoU above which detections merge
};

// MediaPipe's SSD anchors of a detector: layers of one stride share a grid,
// each layer adding `anchorsPerLayer` unit-size anchors to every cell.
struct DetectorAnchors {
    int inputSize;
    std::array<int, 4> strides;  // unused trailing entries 0
    int anchorsPerLayer;
    int anchorCount;
    float defaultMinScore;
};
inline constexpr DetectorAnchors kShortRangeAnchors{128, {8, 16, 16, 16}, 2, kFaceAnchorCount, 0.5f};
inline constexpr DetectorAnchors kFullRangeAnchors{192, {4, 0, 0, 0}, 1, kFaceAnchorCountFullRange, 0.6f};

// Decodes a face detector's two outputs (regressors 1xNx16, classificators
// 1xNx1) for an input taken from `region`. Answers faces, best first, in
// `faces` (cleared first; its capacity is reused).
class FaceDetectionDecoder {
public:
    explicit FaceDetectionDecoder(const DetectorAnchors& layout = kShortRangeAnchors);
    // MediaPipe's score threshold for this detector.
    FaceDetectionOptions defaultOptions() const {
        FaceDetectionOptions options;
        options.minScore = layout_.defaultMinScore;
        return options;
    }

    void decode(const cv::Mat& regressors, const cv::Mat& classificators, const ModelRegion& region,
                const FaceDetectionOptions& options, std::vector<Face>& faces);

    struct Anchor {
        float x, y;  // centre, in input fractions
    };
    const std::vector<Anchor>& anchors() const { return anchors_; }

private:
    struct Candidate {
        float score;
        int anchor;
        std::array<float, kFaceRegressorWidth> values;  // box and keypoints, input fractions
    };
    void collect(const float* regressors, const float* logits, float minScore);
    void mergeOverlapping(float overlap, const ModelRegion& region, std::vector<Face>& faces);

    DetectorAnchors layout_;
    std::vector<Anchor> anchors_;
    std::vector<Candidate> candidates_;
    std::vector<Candidate> remaining_;
    std::vector<Candidate> cluster_;
};

struct FaceLandmarks {
    std::array<cv::Point3f, kFaceLandmarkCount> points;  // x, y frame pixels; z in frame pixels too
    float presence = 0.0f;                                // 0..1: how sure a face fills the crop
};

// The landmark model's outputs for an input taken from `region`. Outputs of
// the wrong form leave presence 0.
void decodeFaceLandmarks(const cv::Mat& landmarks, const cv::Mat& faceFlag, const ModelRegion& region,
                         FaceLandmarks& out);

// The landmark model's crop for a detected face: a square 1.5 times the
// box's longer side, turned so that the eyes lie level in the crop.
ModelRegion faceLandmarkRegion(const Face& face);

// Landmark numbers of a few features in the 468-point mesh.
inline constexpr int kLandmarkNoseTip = 1;
inline constexpr int kLandmarkUpperLipCentre = 13;
inline constexpr int kLandmarkLowerLipCentre = 14;
inline constexpr int kLandmarkRightEyeOuter = 33;
inline constexpr int kLandmarkRightEyeInner = 133;
inline constexpr int kLandmarkLeftEyeInner = 362;
inline constexpr int kLandmarkLeftEyeOuter = 263;

}  // namespace quexal::core
