// The seam where a face detector stands: the cascades are the first; a
// neural detector stands beside them.
#pragma once

#include <cstdint>

#include "mask/face_record.h"

namespace quexal::core {

class FaceDetector {
public:
    virtual ~FaceDetector() = default;

    // Looks for a face in `frame` (the host's layout, as the session's
    // geometry describes it) and answers how far it got. The record is
    // updated as far as the search gets: a face found with an eye missing
    // leaves the earlier eye values in place (kept on purpose: the driver
    // and the placement read them).
    virtual DetectStage detect(const uint8_t* frame, FaceRecord& face) = 0;

    // Prepares the images for the current frame size (detect does it too);
    // false when memory is short. release drops them.
    virtual bool allocate() = 0;
    virtual void release() = 0;
};

}  // namespace quexal::core
