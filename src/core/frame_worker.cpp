#include "core/frame_worker.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quexal::core {
namespace {

// How much lower the worker runs than the stream's thread, in nice steps.
constexpr int kWorkerNiceness = 10;

// On Linux a thread's nice value is its own, and threads it starts (a
// parallel search inside the job) inherit it.
void yieldToTheStream() {
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
#endif
}

}  // namespace

FrameWorker::~FrameWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool FrameWorker::idle() {
    std::lock_guard lock(mutex_);
    return !pending_ && !finished_;
}

bool FrameWorker::start(std::function<bool()> job) {
    std::lock_guard lock(mutex_);
    if (pending_ || finished_) return false;
    try {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    job_ = std::move(job);
    pending_ = true;
    discardRunning_ = false;
    changed_.notify_all();
    return true;
}

bool FrameWorker::takeFinished() {
    std::lock_guard lock(mutex_);
    if (!finished_) return false;
    finished_ = false;
    return true;
}

void FrameWorker::discard() {
    std::lock_guard lock(mutex_);
    finished_ = false;
    if (pending_) discardRunning_ = true;
}

void FrameWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

void FrameWorker::run() {
    yieldToTheStream();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return;
        lock.unlock();

        bool answered = false;
        try {
            answered = job_();
        } catch (...) {
            answered = false;  // an exception never leaves the worker
        }

        lock.lock();
        pending_ = false;
        finished_ = answered && !discardRunning_;
        discardRunning_ = false;
        changed_.notify_all();
    }
}

}  // namespace quexal::core
