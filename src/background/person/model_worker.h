// The person model run on a thread of the session's own, so that a frame
// never waits for the network: the stream fills the model's input from
// each frame and hands the forward over, and goes on with the latest
// finished answer. The worker touches the runner only between a submit and
// the end of that run; the stream thread touches it only while the worker
// is idle.
#pragma once

#include <opencv2/core.hpp>

#include "core/frame_worker.h"
#include "models/network_runner.h"

namespace quexal::core {

class ModelWorker {
public:
    // Fills the input of `runner` from `frame` (the whole frame stretched
    // onto the model) and starts its forward, unless a run is in progress;
    // answers whether it started.
    bool submit(const cv::Mat& frame, NetworkRunner& runner);
    // Copies the probabilities of a run finished since the last take into
    // `probabilities` (the model's grid, CV_32F); false when there is none
    // (or the run failed).
    bool take(cv::Mat& probabilities);
    // Waits until no run is in progress.
    void wait() { worker_.wait(); }

private:
    bool forward(NetworkRunner& runner);

    // Worker-side, touched by the stream thread only while idle.
    cv::Mat result_;
    // Declared last, so that it stops before the state it works on goes.
    FrameWorker worker_;
};

}  // namespace quexal::core
