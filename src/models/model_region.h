// The part of a frame a model's input covers, and the mapping between model
// input coordinates and frame coordinates. Coordinates are continuous: pixel
// i covers [i, i + 1), so the input's corners are (0, 0) and (W, H).
#pragma once

#include <opencv2/core.hpp>

namespace quexal::core {

struct ModelRegion {
    cv::Point2f center;   // frame pixels
    cv::Size2f size;      // frame pixels along the model's x and y axes
    float angle = 0.0f;   // radians; the model's x axis runs along (cos, sin) in the frame
    cv::Size modelSize;   // the model's input, pixels

    // Model input pixels -> frame pixels, and back.
    cv::Point2f toFrame(cv::Point2f model) const;
    cv::Point2f toModel(cv::Point2f frame) const;

    // The affine map from model pixel indices to frame pixel indices, as
    // cv::warpAffine takes it with WARP_INVERSE_MAP to fill the input.
    cv::Matx23d modelToFrameIndices() const;

    // A positive, finite size and a finite centre and angle.
    bool usable() const;
};

// The whole frame, aspect kept, centred, the rest padded (the detector's input).
ModelRegion letterboxRegion(cv::Size frame, cv::Size model);

// The whole frame stretched onto the input (the segmenters' input).
ModelRegion stretchRegion(cv::Size frame, cv::Size model);

// A turned rectangle of the frame (a face crop turned upright for the
// landmark model).
ModelRegion turnedRegion(cv::Point2f center, cv::Size2f size, float angle, cv::Size model);

}  // namespace quexal::core
