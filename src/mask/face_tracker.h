// Following the face between detections: seven points, one at the face
// point and three on a line above each eye, moved by pyramidal Lucas-Kanade
// flow from the previous frame to this one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "mask/face_record.h"
#include "mask/flow_pyramid.h"
#include "session/geometry.h"

namespace quexal::core {

enum class TrackState {
    SeedPending,  // seed the points from the face record on the next frame
    Seeded,       // points seeded, no flow run yet
    Following,
    Lost,  // the points stopped looking like a face; only a new seeding helps
};

class FaceTracker {
public:
    explicit FaceTracker(const FrameGeometry& geometry) : geometry_(geometry) {}

    bool allocate();  // false when memory is short (nothing is then held)
    void release();
    // Forgets the points for a new frame size; the next frame seeds.
    void reset();
    // The next frame seeds the points from the record it is given.
    void seedNext() { state_ = TrackState::SeedPending; }

    // Seeds from `face` or moves the points into `frame` and writes what
    // they describe into `face` (the band, eye heights and stage stay).
    // True while the track holds; a lost track stays lost until seeded.
    bool track(const uint8_t* frame, FaceRecord& face);

    TrackState state() const { return state_; }
    // The points as the last call left them, and the grey frame they lie on.
    std::span<const cv::Point2f> points() const {
        return {prevPoints_.data(), static_cast<std::size_t>(pointCount_)};
    }
    void movePoint(int index, cv::Point2f to) { prevPoints_.at(index) = to; }
    // Headers over the grey images (this frame's buffer is the next
    // frame's previous one).
    cv::Mat previousGray() const { return prevGray_; }
    cv::Mat nextGray() const { return gray_; }
    bool previousPyramidReady() const { return previousPyramidReady_; }

private:
    void seed(const FaceRecord& face);
    void follow(FaceRecord& face);
    void swapFrames();
    bool allocated() const { return !gray_.empty(); }

    const FrameGeometry& geometry_;
    TrackState state_ = TrackState::Seeded;
    cv::Mat gray_, prevGray_;  // this frame and the last, grey, top row first
    FlowPyramid pyramid_, prevPyramid_;
    bool previousPyramidReady_ = false;
    std::vector<cv::Point2f> prevPoints_, points_;
    std::vector<uint8_t> status_;
    int32_t pointCount_ = 0;
    int32_t faceWidth_ = 0;  // width of the detected face the points were seeded from
};

}  // namespace quexal::core
