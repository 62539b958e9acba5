// OBS frames to the library's packed BGR and back, in the filter's own
// buffers: BGRA and BGRX without loss (the fourth byte kept), the camera
// formats NV12, I420 and YUY2 through OpenCV's BT.601 converters.
#pragma once

#include <cstdint>
#include <vector>

struct obs_source_frame;

namespace quexal::obs {

bool supported(const obs_source_frame& frame);

// Fills `bgr` (width * height * 3 bytes, top row first) from the frame.
void toBgr(const obs_source_frame& frame, std::vector<uint8_t>& bgr);
// Writes `bgr` back into the frame's own planes; `scratch` is a buffer the
// caller keeps between frames.
void fromBgr(const std::vector<uint8_t>& bgr, obs_source_frame& frame,
             std::vector<uint8_t>& scratch);

}  // namespace quexal::obs
