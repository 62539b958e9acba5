// Face detection with the cascades on a thread of its own, so that the
// frames of a stream never wait for it. The worker holds its own detector
// (images, cascades) and its own copy of the frame; the stream thread
// touches them only while no detection runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_worker.h"
#include "mask/cascade_detector.h"
#include "mask/face_record.h"
#include "session/geometry.h"

namespace quexal::core {

// The cascades and search settings a worker detects with.
struct DetectorSetup {
    std::string faceCascadePath, eyeCascadePath;
    int32_t minFacePermille = 0;
};

class DetectionWorker {
public:
    // Starts a detection on a copy of `frame` unless one is running or its
    // result has not been taken; answers whether it started.
    bool submit(const uint8_t* frame, const FrameGeometry& geometry, const DetectorSetup& setup);
    // The result of a finished detection, once: the face with both eyes,
    // or an empty record (stage NoFace) when the search fell short.
    std::optional<FaceRecord> take();
    // Drops the result of the running or finished detection without waiting.
    void discard() { worker_.discard(); }
    // Waits until no detection runs.
    void wait() { worker_.wait(); }

private:
    bool detectOnFrame();

    // Worker-side state, touched by the stream thread only while idle.
    FrameGeometry geometry_;
    CascadeDetector detector_{geometry_};
    DetectorSetup wanted_;
    std::vector<uint8_t> frame_;
    FaceRecord result_{};
    // Declared last, so that it stops before the state it works on goes.
    FrameWorker worker_;
};

}  // namespace quexal::core
