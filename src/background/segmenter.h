// The seam where a segmenter plugs in: the step that decides, frame by
// frame, which pixels are the person. What follows it (the source, the
// feathered or haloed composite) is the same for every segmenter.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace quexal::core {

// How a matte's values read.
enum class MatteScale {
    EdgeSteps,    // 0 person .. bkg::kFilledBackground background, steps only along the edge
    PersonAlpha,  // 0 background .. 255 person, a soft alpha
};

// A frame's matte and how many pixels were found to be background.
struct Matte {
    const cv::Mat& values;  // 8UC1, frame size, top row first
    double backgroundArea;
    MatteScale scale = MatteScale::EdgeSteps;
};

class Segmenter {
public:
    virtual ~Segmenter() = default;

    // Whether a frame can be segmented now.
    virtual bool ready() const = 0;
    // The matte of `frame` (8UC3, top row first). `cutLine` (percent of the
    // height counted from the host's first row, 0 for none) closes the
    // person's outline along that row, as a desk edge would.
    virtual Matte segment(const cv::Mat& frame, int32_t cutLine) = 0;

    // Forgets what it learnt from earlier frames, for a new frame size.
    virtual void reset() = 0;
    // Allocates its images at the current size; false when memory is short
    // (nothing is then held).
    virtual bool allocate() = 0;
    virtual void release() = 0;
};

}  // namespace quexal::core
