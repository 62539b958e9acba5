// Session options: named integer settings a host may change on a session.
// Each has a range and a default that gives the behaviour of a session
// without options; the table is the one place that lists them, and hosts
// read it through qx_options.
#pragma once

#include <cstdint>
#include <string_view>

#include "quexal/quexal.h"

namespace quexal::core {

// Every option a session knows.
inline constexpr QxOption kOptions[] = {
    {"exposure_compensation", 0, 1, 0,
     "background: follow the camera's own exposure changes since the snapshot"},
    // 217 stands for the default window (a sixth of the frame, reduced image)
    {"min_face_permille", 10, 1000, QX_MIN_FACE_DEFAULT,
     "mask: the smallest face looked for, in thousandths of the frame width"},
    {"async_detect", 0, 1, 0, "mask: look for faces beside the stream, so no frame waits"},
    {"segmentation", QX_SEGMENTATION_REFERENCE, QX_SEGMENTATION_PERSON, QX_SEGMENTATION_REFERENCE,
     "background: 0 differences from a snapshot of the empty scene, 1 neural person "
     "segmentation (no snapshot)"},
    {"async_segmentation", 0, 1, 0,
     "background: run the person model beside the stream; each frame takes the latest mask "
     "(one frame late)"},
    {"face_detector", QX_FACE_DETECTOR_CASCADES, QX_FACE_DETECTOR_NEURAL, QX_FACE_DETECTOR_CASCADES,
     "mask: 0 Haar cascades (one upright face), 1 neural detector and face landmarks (faces "
     "turned, tilted, dim or partly covered)"},
    {"max_faces", 1, QX_MAX_FACES_LIMIT, 1,
     "mask: with the neural detector, draw on up to this many faces (the cascades take 1)"},
    {"pixel_format", QX_PIXEL_BGR, QX_PIXEL_BGRA, QX_PIXEL_BGR,
     "every frame: 0 BGR, 3 bytes a pixel; 1 BGRA or BGRX, 4 bytes a pixel, the fourth left as "
     "it is"},
};

// The option called `name`, or null for an unknown name.
const QxOption* findOption(std::string_view name);

// QX_OPTION_SET when `value` is in range for a known `name`, else the
// refusal code; changes nothing.
int32_t checkOption(std::string_view name, int32_t value);

}  // namespace quexal::core
