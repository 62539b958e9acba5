// The guided filter: an edge-preserving smoothing of one image that takes
// its edges from another (the guide). Here it snaps the person's mask,
// upscaled from the model's coarse grid, onto the edges of the frame itself.
#pragma once

#include <opencv2/core.hpp>

namespace quexal::core::person {

// The filter's working images, kept from frame to frame. The four window
// means are taken in one pass over one four-channel image, and the two of
// the fit in one pass over a two-channel one.
struct GuidedFilterScratch {
    cv::Mat terms, termMeans;  // CV_32FC4: guide, input, guide * input, guide^2
    cv::Mat fit, fitMeans;     // CV_32FC2: slope, offset
    cv::Mat smallGuide, smallInput, enlargedFits;  // with fits taken at a reduced size
};

// output = mean(slope) * guide + mean(offset), where per window of
// (2 radius + 1)^2 pixels the input is fitted as slope * guide + offset;
// `regularisation` (in squared guide units) keeps the slope small where the
// guide is flat. guide, input: CV_32F, same size; output is made CV_32F of
// that size (it may be the input, not the guide). With `fitShrink` above 1
// the fits are taken on both images shrunk by that factor (the radius
// with them) and enlarged again (He and Sun's fast guided filter); the
// output still follows the guide at its own size.
void guidedFilter(const cv::Mat& guide, const cv::Mat& input, int radius, float regularisation, int fitShrink,
                  cv::Mat& output, GuidedFilterScratch& scratch);

}  // namespace quexal::core::person
