// The overlay painter: the registered picture, the smoothing filter that
// steadies its placement, and the drawing storage reused from frame to
// frame. Given the face of a frame, it places, steadies and draws the
// overlay, or obscures the band across the eyes.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "mask/face_record.h"
#include "mask/mask_placement.h"
#include "mask/mask_rendering.h"
#include "mask/neural/face_pose.h"

namespace quexal::core {

// The host's picture as registered: BGRA, packed, with its kind.
struct MaskPicture {
    std::vector<uint8_t> pixels;  // empty while no picture is held
    int32_t width = 0, height = 0;
    int32_t kind = 0;
    float aspect = 0.0f;  // width over height

    // The stored copy matches the recorded size.
    bool matchesSize() const;
};

class MaskPainter {
public:
    // Registration: a copy of the host's picture (see quexal.h). A failure
    // leaves the picture held before in force.
    int setPicture(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                   int32_t magic);
    static int testPicture(int32_t width, int32_t height, int32_t kind, int32_t magic);
    // Holds a picture as it is, unchecked (registration checks first).
    void holdPicture(MaskPicture picture) { picture_ = std::move(picture); }
    bool holdsPicture() const { return !picture_.pixels.empty(); }
    const MaskPicture& picture() const { return picture_; }

    // The next frame is placed at its measurement, with no history.
    void restartSmoothing() { smoothing_ = SmoothState{}; }
    const SmoothState& smoothing() const { return smoothing_; }
    void setSmoothing(const SmoothState& smoothing) { smoothing_ = smoothing; }

    // Draws the overlay for `face` into `image` (8UC3, top row first), or
    // obscures the eye band in the pixelate and blur modes.
    void paint(cv::Mat& image, int32_t mode, const FaceRecord& face);
    // The same for face number `index` of those found by their landmarks
    // (already steadied): the picture on its kind's anchor
    // (mask/neural/landmark_placement.h), or the eye band obscured in blocks
    // and blurs that grow with the face. Each face keeps its own drawing
    // storage, so that the picture resampled and turned for it is reused
    // while it holds still.
    void paintOnLandmarks(cv::Mat& image, int32_t mode, const FacePose& face, std::size_t index);

    // Drops the drawing storage (and what it remembers of the last draw).
    void release() {
        scratch_ = MaskScratch{};
        faceScratch_.clear();
    }
    // Forgets the last resampled and turned picture, so the next draw
    // makes them again (for measuring a cold draw).
    void forgetLastDraw() { scratch_.scaledValid = scratch_.turnedValid = false; }

private:
    MaskPicture picture_;
    SmoothState smoothing_;  // the overlay filter's history
    MaskScratch scratch_;
    std::vector<MaskScratch> faceScratch_;  // one a face found by its landmarks
};

}  // namespace quexal::core
