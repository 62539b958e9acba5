#include "mask/detection_worker.h"

#include <cstring>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quexal::core {
namespace {

// How much lower the worker runs than the stream's thread, in nice steps.
constexpr int kWorkerNiceness = 10;

// A frame handed over while a detection runs must get a core at once: the
// worker (and the eye search it starts beside itself, which inherits this)
// runs at a lower priority, so the scheduler lets the stream's thread in
// first. On Linux a thread's nice value is its own.
void yieldToTheStream() {
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
#endif
}

}  // namespace

DetectionWorker::DetectionWorker() : thread_([this] { run(); }) {}

DetectionWorker::~DetectionWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool DetectionWorker::submit(const uint8_t* frame, const FrameGeometry& geometry,
                             const DetectorSetup& setup) {
    std::lock_guard lock(mutex_);
    if (pending_ || finished_ || frame == nullptr || !geometry.accepted()) return false;
    try {
        const std::size_t bytes = static_cast<std::size_t>(geometry.pixelCount) * 3;
        frame_.resize(bytes);  // kept from one detection to the next
        std::memcpy(frame_.data(), frame, bytes);
    } catch (...) {
        return false;
    }
    geometry_ = geometry;
    wanted_ = setup;
    pending_ = true;
    discardRunning_ = false;
    changed_.notify_all();
    return true;
}

std::optional<FaceRecord> DetectionWorker::take() {
    std::lock_guard lock(mutex_);
    if (!finished_) return std::nullopt;
    finished_ = false;
    return result_;
}

void DetectionWorker::discard() {
    std::lock_guard lock(mutex_);
    finished_ = false;
    if (pending_) discardRunning_ = true;
}

void DetectionWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

// A fresh record for every frame: a usable result is written whole by the
// detection that found it.
FaceRecord DetectionWorker::detectOnFrame() {
    if (wanted_.faceCascadePath != detector_.facePath() ||
        wanted_.eyeCascadePath != detector_.eyePath())
        detector_.load(wanted_.faceCascadePath, wanted_.eyeCascadePath);
    detector_.setMinFacePermille(wanted_.minFacePermille);
    FaceRecord face;
    if (!detector_.loaded() || detector_.detect(frame_.data(), face) != DetectStage::FaceAndEyes)
        return FaceRecord{};
    return face;
}

void DetectionWorker::run() {
    yieldToTheStream();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return;
        lock.unlock();

        // Everything below belongs to this thread until pending_ drops.
        const FaceRecord found = detectOnFrame();

        lock.lock();
        pending_ = false;
        if (!discardRunning_) {
            result_ = found;
            finished_ = true;
        }
        discardRunning_ = false;
        changed_.notify_all();
    }
}

}  // namespace quexal::core
