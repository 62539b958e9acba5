// The cascade face detector: a face search on the reduced, equalised grey
// frame, then an eye search in each half of the eye band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mask/cascade/cascade_search.h"
#include "mask/face_detector.h"
#include "session/geometry.h"

namespace quexal::core {

// The reduced detection image is the frame size divided by this factor,
// held as a 32-bit float.
inline constexpr float kDetectScale = 1.3f;

// The smallest face searched for, in thousandths of the frame width, that
// stands for the default search window: a sixth of the frame's width and
// height, applied to the reduced image (1.3 / 6 of the width).
inline constexpr int32_t kDefaultMinFacePermille = 217;

class CascadeDetector final : public FaceDetector {
public:
    explicit CascadeDetector(const FrameGeometry& geometry) : geometry_(geometry) {}

    // Takes the face cascade and the eye cascade (one search per eye over
    // one shared parse); false, with nothing held, when either fails.
    bool load(const std::string& facePath, const std::string& eyePath);
    void clear();
    bool loaded() const { return !faceCascade_.empty(); }
    const std::string& facePath() const { return facePath_; }
    const std::string& eyePath() const { return eyePath_; }

    DetectStage detect(const uint8_t* frame, FaceRecord& face) override;
    bool allocate() override;
    void release() override;

    void setMinFacePermille(int32_t permille) { minFacePermille_ = permille; }
    int32_t minFacePermille() const { return minFacePermille_; }
    // Smallest window of the face search, in reduced-image pixels.
    cv::Size minFaceWindow() const;

    // For comparisons: the eye searches one after the other on one
    // cascade, and OpenCV's classifier in place of the faster scan.
    void searchEyesInTurn() { eyeSearchesTogether_ = false; }
    bool scansFast() const;
    void dropFastScans();

    // The shared parses the searches read (the eye searches read one).
    const ParsedCascade* faceParse() const { return faceCascade_.parsed(); }
    const ParsedCascade* eyeParse() const { return eyeCascade_.parsed(); }
    const ParsedCascade* rightEyeParse() const { return rightEyeCascade_.parsed(); }

    // The images of the last detection, for tests.
    const cv::Mat& gray() const { return gray_; }
    const cv::Mat& reducedGray() const { return smallGray_; }
    const cv::Mat& imageLeftEyeCrop() const { return leftCrop_; }

private:
    DetectStage findEyes(FaceRecord& face);

    const FrameGeometry& geometry_;
    CascadeSearch faceCascade_, eyeCascade_;
    // A second copy of the eye cascade for the image-right eye, so that both
    // eye searches can run at once; when empty they take turns on eyeCascade_.
    CascadeSearch rightEyeCascade_;
    std::string facePath_, eyePath_;
    bool eyeSearchesTogether_ = true;
    int32_t minFacePermille_ = kDefaultMinFacePermille;
    float scale_ = kDetectScale;

    // Working images, all continuous, top row first.
    cv::Mat gray_, smallGray_;
    cv::Mat leftCrop_, rightCrop_, leftLarge_, rightLarge_;
    std::vector<cv::Rect> faceWindows_, leftEyeWindows_, rightEyeWindows_;
};

}  // namespace quexal::core
