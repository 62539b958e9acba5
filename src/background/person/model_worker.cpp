#include "background/person/model_worker.h"

#include "session/geometry.h"

namespace quexal::core {

ModelWorker::~ModelWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool ModelWorker::submit(const cv::Mat& frame, NetworkRunner& runner) {
    std::lock_guard lock(mutex_);
    if (pending_) return false;
    try {
        ensureImage(frame_, frame.size(), CV_8UC3);  // kept from one run to the next
        frame.copyTo(frame_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    runner_ = &runner;
    pending_ = true;
    changed_.notify_all();
    return true;
}

bool ModelWorker::take(cv::Mat& probabilities) {
    std::lock_guard lock(mutex_);
    if (!finished_) return false;
    finished_ = false;
    result_.copyTo(probabilities);
    return true;
}

void ModelWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

void ModelWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return;
        lock.unlock();

        // The runner and frame_ belong to this thread until pending_ drops.
        const ModelDescription& d = runner_->description();
        const bool ran = runner_->run(frame_, stretchRegion(frame_.size(), {d.inputWidth, d.inputHeight})) ==
                         RunResult::Ran;

        lock.lock();
        if (ran) {
            const cv::Mat& out = runner_->output(0);
            cv::Mat(d.inputHeight, d.inputWidth, CV_32F, const_cast<float*>(out.ptr<float>())).copyTo(result_);
        }
        finished_ = ran;
        pending_ = false;
        changed_.notify_all();
    }
}

}  // namespace quexal::core
