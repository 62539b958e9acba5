// OBS frames as the library's 4-byte pixels (the host effects' sessions
// take BGRA): BGRA and BGRX frames stored top row first without padding are
// handed over in place; flipped or padded ones, and the camera formats
// NV12, I420 and YUY2 (through OpenCV's BT.601 converters), go through a
// buffer the filter keeps.
#pragma once

#include <cstdint>
#include <vector>

struct obs_source_frame;

namespace quexal::obs {

bool supported(const obs_source_frame& frame);

// The frame's own pixels are what the library takes.
bool takenInPlace(const obs_source_frame& frame);

// Fills `bgra` (width * height * 4 bytes, top row first) from the frame.
void toBgra(const obs_source_frame& frame, std::vector<uint8_t>& bgra);
// Writes `bgra` back into the frame's own planes; `scratch` is a buffer the
// caller keeps between frames.
void fromBgra(const std::vector<uint8_t>& bgra, obs_source_frame& frame,
              std::vector<uint8_t>& scratch);

}  // namespace quexal::obs
