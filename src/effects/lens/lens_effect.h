// The lens effect: a swirl, a mirror and five radial distortions, applied to
// the host's buffer through tables built once per mode change.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/pixel_rows.h"
#include "session/geometry.h"

namespace quexal::core {

// How far the tables are built.
enum class LensState {
    NoSize,    // no size accepted: the lens takes no frame
    NoTables,  // a size accepted, no table built for it yet
    Built,     // the tables of tablesMode() for the current size
};

class LensEffect {
public:
    explicit LensEffect(const FrameGeometry& geometry) : geometry_(geometry) {}

    // A new size: the tables are built again at the next frame.
    void reset() { state_ = LensState::NoTables; }
    void release();
    // `initialised`: the session's last init succeeded, so the distortions'
    // working image may be made. `format`: the frame's pixels. `input`: the
    // picture to distort, the frame itself or a separate frame of the same
    // size and format, which is then written whole (a refusal writes
    // nothing).
    int process(uint8_t* frame, const uint8_t* input, int32_t mode, bool initialised,
                PixelFormat format);

    LensState state() const { return state_; }
    // The mode the tables were built for (meaningful when Built).
    int32_t tablesMode() const { return tablesMode_; }
    int32_t swirlSize() const { return swirlSize_; }
    const std::vector<int32_t>& swirlMap() const { return swirlMap_; }
    const std::vector<int32_t>& remap() const { return remap_; }

private:
    bool buildTables(int32_t newMode);  // false when out of memory
    bool builtFor(int32_t newMode) const {
        return state_ == LensState::Built && tablesMode_ == newMode;
    }

    const FrameGeometry& geometry_;
    LensState state_ = LensState::NoSize;
    int32_t tablesMode_ = 0;
    int32_t swirlSize_ = 0;          // side of the swirl square
    std::vector<int32_t> swirlMap_;  // per square pixel: offset to its source
    std::vector<int32_t> remap_;     // per pixel: source offset, or -1 to keep
    std::vector<uint8_t> copy_;      // the frame as it came in, for the swirl (room for 4-byte pixels)
    cv::Mat image_;                  // the distorted frame before its blur
};

}  // namespace quexal::core
