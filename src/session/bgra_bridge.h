// Four-byte frames for the effects that work on packed BGR only (the mask,
// the background, the glow pipelines): the frame's first three bytes go to
// a working image of the session's, the effect runs there, and they come
// back with each pixel's fourth byte as it was. The effects that take
// four-byte pixels themselves (the tones, the lens, the fire) skip this.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "session/geometry.h"

namespace quexal::core {

class BgraBridge {
public:
    // Runs `effect` on the frame's pixels as packed BGR (same size and row
    // order) and writes them back; answers the effect's result, or
    // `refusal` with the frame untouched when the working image cannot be
    // had. An effect that refuses leaves the BGR as it was, so the frame
    // comes back byte for byte.
    template <typename Effect>
    int run(uint8_t* frame, const FrameGeometry& geometry, int refusal, Effect&& effect) {
        if (!load(frame, geometry)) return refusal;
        const int result = effect(bgr_.data);
        store(frame);
        return result;
    }

    // The frame's pixels as packed BGR, for a call that only reads them;
    // null when memory is short.
    const uint8_t* read(const uint8_t* frame, const FrameGeometry& geometry) {
        return load(frame, geometry) ? bgr_.data : nullptr;
    }

    void release() { bgr_.release(); }

private:
    bool load(const uint8_t* frame, const FrameGeometry& geometry);
    void store(uint8_t* frame) const;

    cv::Mat bgr_;  // kept between frames: a stream costs one allocation
};

}  // namespace quexal::core
