// The segmentation models' output turned into a person probability per
// frame pixel.
#pragma once

#include <opencv2/core.hpp>

#include "models/affine_sampling.h"
#include "models/model_region.h"

namespace quexal::core {

class PersonMaskDecoder {
public:
    // Maps the model's 1x1xHxW probabilities for an input taken from
    // `region` onto a frame of `frameSize`: `mask` becomes 8-bit, 0 (not
    // the person) to 255 (the person); pixels outside the region are 0.
    // `mask` and the decoder's scratch are reused from frame to frame.
    // Answers false (mask untouched) for an output of the wrong form.
    bool decode(const cv::Mat& output, const ModelRegion& region, cv::Size frameSize, cv::Mat& mask);

private:
    FrameSamplingScratch scratch_;
};

}  // namespace quexal::core
