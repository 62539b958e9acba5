#include "mask/face_tracker.h"

#include <utility>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "mask/feature_tracking.h"

namespace quexal::core {
namespace {

// Number of points the tracking buffers hold.
constexpr int kTrackCapacity = 20;

const cv::Size kFlowWindow(9, 9);
constexpr int kFlowLevels = 2;
// The flow call stops after this many iterations or below this step.
constexpr int kFlowIterations = 260;
constexpr float kFlowEpsilon = 0.001f;

// The flow window for a track seeded from a face `faceWidth` wide. The
// 9-px window holds up to the same face width as the loss limits; above it
// the window keeps its share of the face (odd, so it stays centred). A
// fixed window sees too little of a large, smooth face, and camera noise
// then walks the points away frame by frame.
cv::Size flowWindowFor(int32_t faceWidth) {
    if (faceWidth <= kLossLimitFaceWidth) return kFlowWindow;
    const int side = static_cast<int>(static_cast<int64_t>(kFlowWindow.width) * faceWidth /
                                      kLossLimitFaceWidth) |
                     1;
    return {side, side};
}

}  // namespace

bool FaceTracker::allocate() {
    if (!geometry_.accepted()) return false;
    if (allocated() && gray_.size() == geometry_.size()) return true;
    try {
        for (cv::Mat* m : {&gray_, &prevGray_}) ensureImage(*m, geometry_.size(), CV_8UC1);
        prevPoints_.assign(kTrackCapacity, cv::Point2f());
        points_.assign(kTrackCapacity, cv::Point2f());
        status_.assign(kTrackCapacity, 0);
        return true;
    } catch (...) {
        release();
        return false;
    }
}

void FaceTracker::release() {
    gray_.release();
    prevGray_.release();
    pyramid_.clear();
    prevPyramid_.clear();
}

void FaceTracker::reset() {
    previousPyramidReady_ = false;
    faceWidth_ = 0;
    state_ = TrackState::SeedPending;
}

bool FaceTracker::track(const uint8_t* frame, FaceRecord& face) {
    if (frame == nullptr || !allocate()) return false;

    geometry_.frameToGray(frame, gray_);
    if (state_ == TrackState::SeedPending)
        seed(face);
    else if (state_ == TrackState::Following)
        follow(face);
    swapFrames();

    if (state_ == TrackState::Lost) return false;
    if (state_ == TrackState::Seeded) state_ = TrackState::Following;
    return true;
}

void FaceTracker::seed(const FaceRecord& face) {
    previousPyramidReady_ = false;
    seedTrackPoints(face, points_.data());
    pointCount_ = kTrackPoints;
    faceWidth_ = face.faceWidth();
    state_ = TrackState::Seeded;
}

void FaceTracker::follow(FaceRecord& face) {
    // The previous pyramid is kept from the last call, so only this
    // frame's is built (both after a seeding).
    const cv::Size window = flowWindowFor(faceWidth_);
    if (!previousPyramidReady_) prevPyramid_.build(prevGray_, window, kFlowLevels);
    pyramid_.build(gray_, window, kFlowLevels);
    prevPyramid_.deriveAround({prevPoints_.data(), static_cast<std::size_t>(pointCount_)});

    // Headers over the fixed buffers: the flow call writes in place.
    cv::Mat previous(pointCount_, 1, CV_32FC2, prevPoints_.data());
    cv::Mat current(pointCount_, 1, CV_32FC2, points_.data());
    cv::Mat found(pointCount_, 1, CV_8UC1, status_.data());
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, kFlowIterations,
                                static_cast<double>(kFlowEpsilon));
    // Minimum eigenvalue 0: a point is lost only when its flow has no
    // solution, not because its neighbourhood is flat.
    cv::calcOpticalFlowPyrLK(prevPyramid_.imagesAndDerivatives(), pyramid_.images(), previous,
                             current, found, cv::noArray(), window, kFlowLevels, stop, 0, 0.0);
    previousPyramidReady_ = true;

    // A point the flow lost stays where it was instead of jumping.
    for (int i = 0; i < pointCount_; ++i)
        if (status_[i] == 0) points_[i] = prevPoints_[i];

    faceFromPoints(points_.data(), face);
    if (!looksLikeFace(face, lossLimitsFor(faceWidth_))) state_ = TrackState::Lost;
}

// This frame becomes the previous one: handles change hands, no copies.
void FaceTracker::swapFrames() {
    std::swap(gray_, prevGray_);
    std::swap(pyramid_, prevPyramid_);
    std::swap(points_, prevPoints_);
}

}  // namespace quexal::core
