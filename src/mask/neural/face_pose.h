// A face as the mask places pictures on it: the two eye centres and the
// nose tip, taken from the 468 landmarks and steadied over time.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "mask/neural/one_euro_filter.h"
#include "models/face_decoders.h"

namespace quexal::core {

// Frame pixels, top row first. "Right" is the person's right: the eye on
// the left of an unmirrored picture.
struct FacePose {
    cv::Point2f rightEye, leftEye, noseTip;

    cv::Point2f eyeMidpoint() const { return (rightEye + leftEye) * 0.5f; }
    float eyeDistance() const { return static_cast<float>(cv::norm(leftEye - rightEye)); }
    // The eye line's direction in the frame, radians: 0 for level eyes,
    // positive when the line falls to the right (clockwise on screen).
    float eyeLineAngle() const { return std::atan2(leftEye.y - rightEye.y, leftEye.x - rightEye.x); }
    // Unit vectors along the eye line and up the face.
    cv::Point2f across() const;
    cv::Point2f up() const;
};

// The pose the landmarks give: each eye centre is the mean of its contour.
FacePose poseFromLandmarks(const FaceLandmarks& landmarks);

// The landmark model's crop for the next frame: a square 1.5 times the
// landmarks' extent, centred on them and turned level with the eye line.
ModelRegion landmarkCrop(const FaceLandmarks& landmarks);

// Steadies a pose from frame to frame with a one-euro filter per
// coordinate, speeds measured in eye distances, so that a small face and a
// large one are held equally still; a point at rest is not moved by less
// than three quarters of a pixel (more on a large face).
class PoseFilter {
public:
    FacePose step(const FacePose& measured);
    void reset();

private:
    static constexpr int kCoordinates = 6;
    std::array<OneEuroFilter, kCoordinates> filters_;
    std::array<float, kCoordinates> shown_{};  // where each coordinate is drawn
    bool primed_ = false;
};

}  // namespace quexal::core
