/*
 * Checks the model's output against the region's model size, then samples it into an 8-bit
 * frame-sized mask; any check that fails returns before the mask is touched.
 */
#include "models/person_mask.h"

namespace quexal::core {

bool PersonMaskDecoder::decode(const cv::Mat& output, const ModelRegion& region, cv::Size frameSize,
                               cv::Mat& mask) {
    const int h = region.modelSize.height;
    const int w = region.modelSize.width;
    // The element count must equal w * h exactly (a 256 x 144 region needs 36864 floats), and
    // continuity lets the sampler read them as one flat array.
    if (output.type() != CV_32F || output.total() != static_cast<std::size_t>(w) * h ||
        !output.isContinuous() || !region.usable() || frameSize.width <= 0 || frameSize.height <= 0) {
        return false;
    }
    mask.create(frameSize, CV_8U);
    sampleProbabilitiesIntoFrame(output.ptr<float>(), region, mask, scratch_);
    return true;
}

}  // namespace quexal::core
