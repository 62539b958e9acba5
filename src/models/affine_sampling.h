// Bilinear resampling between a frame and a model's input or output through
// an affine map, in one pass and into the caller's buffers: no temporary
// is allocated (cv::warpAffine allocates its block buffers on every call).
// Within half a pixel of the source's edge the edge pixel is repeated (so a
// stretched frame's border is not darkened); farther out samples read as 0.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "models/model_region.h"

namespace quexal::core {

// Per-column (or per-row) bilinear taps of an unturned mapping.
struct AxisTaps {
    std::vector<int> first;       // index of the first tap
    std::vector<float> weights;   // two weights a position; 0 for taps outside
    void resize(int n) {
        first.resize(static_cast<std::size_t>(n));
        weights.resize(static_cast<std::size_t>(n) * 2);
    }
};

// Scratch of the samplers, reused from frame to frame.
struct FrameSamplingScratch {
    AxisTaps columns, rows;
    std::vector<float> widened;  // model rows widened to the frame's width
    cv::Mat stretched;           // the whole frame at the model's size, 8-bit BGR
};

// Fills three float planes of region.modelSize (R, G, B, each width*height
// contiguous) from the 8-bit BGR frame: value = pixel * scale + offset.
// `scratch` holds the taps of unturned regions (sized by the model).
void sampleFrameIntoPlanes(const cv::Mat& bgrFrame, const ModelRegion& region, float scale, float offset,
                           float* red, float* green, float* blue, FrameSamplingScratch& scratch);

// Writes round(255 * p) for each frame pixel of `mask` (8-bit, frame size),
// p sampled from the model-size float map `probabilities`.
void sampleProbabilitiesIntoFrame(const float* probabilities, const ModelRegion& region, cv::Mat& mask,
                                  FrameSamplingScratch& scratch);

}  // namespace quexal::core
