// The person model run on a thread of the session's own, so that a frame
// never waits for the network: each frame is handed over (copied) while the
// stream goes on with the latest finished answer. The worker touches the
// runner and its copy of the frame only between a submit and the end of
// that run; the stream thread touches them only while the worker is idle.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

#include "models/network_runner.h"

namespace quexal::core {

class ModelWorker {
public:
    ModelWorker() = default;
    ~ModelWorker();  // waits for a running forward, then ends the thread
    ModelWorker(const ModelWorker&) = delete;
    ModelWorker& operator=(const ModelWorker&) = delete;

    // Starts `runner` on a copy of `frame` (the whole frame stretched onto
    // the model) unless a run is in progress; answers whether it started.
    bool submit(const cv::Mat& frame, NetworkRunner& runner);
    // Copies the probabilities of a run finished since the last take into
    // `probabilities` (the model's grid, CV_32F); false when there is none
    // (or the run failed).
    bool take(cv::Mat& probabilities);
    // Waits until no run is in progress.
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;   // a frame waits for or is in its run
    bool finished_ = false;  // result_ holds an untaken answer
    bool stop_ = false;
    cv::Mat result_;

    // Worker-side, touched by the stream thread only while idle.
    NetworkRunner* runner_ = nullptr;
    cv::Mat frame_;
    std::thread thread_;  // started by the first submit
};

}  // namespace quexal::core
