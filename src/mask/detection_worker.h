// Face detection on a thread of its own, so that the frames of a stream
// never wait for it. The worker holds its own detector (images, cascades)
// and its own copy of the frame; the stream thread touches them only while
// no detection runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    DetectionWorker();
    ~DetectionWorker();  // waits for a running detection, then ends the thread
    DetectionWorker(const DetectionWorker&) = delete;
    DetectionWorker& operator=(const DetectionWorker&) = delete;

    // Starts a detection on a copy of `frame` unless one is running or its
    // result has not been taken; answers whether it started.
    bool submit(const uint8_t* frame, const FrameGeometry& geometry, const DetectorSetup& setup);
    // The result of a finished detection, once: the face with both eyes,
    // or an empty record (stage NoFace) when the search fell short.
    std::optional<FaceRecord> take();
    // Drops the result of the running or finished detection without waiting.
    void discard();
    // Waits until no detection runs.
    void wait();

private:
    void run();
    FaceRecord detectOnFrame();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;   // a frame waits for or is in detection
    bool finished_ = false;  // result_ holds an untaken result
    bool discardRunning_ = false;
    bool stop_ = false;
    FaceRecord result_{};

    // Worker-side state, touched by the stream thread only while idle.
    FrameGeometry geometry_;
    CascadeDetector detector_{geometry_};
    DetectorSetup wanted_;
    std::vector<uint8_t> frame_;
    std::thread thread_;
};

}  // namespace quexal::core
