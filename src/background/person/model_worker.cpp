#include "background/person/model_worker.h"

namespace quexal::core {

bool ModelWorker::submit(const cv::Mat& frame, NetworkRunner& runner) {
    if (!worker_.idle()) return false;
    // While the worker is idle the runner is the stream's: its input is
    // filled here, straight from the frame, so no copy of the frame is kept.
    const ModelDescription& d = runner.description();
    if (runner.prepareInput(frame, stretchRegion(frame.size(), {d.inputWidth, d.inputHeight})) != RunResult::Ran)
        return false;
    return worker_.start([this, &runner] { return forward(runner); });
}

bool ModelWorker::take(cv::Mat& probabilities) {
    if (!worker_.takeFinished()) return false;
    result_.copyTo(probabilities);
    return true;
}

bool ModelWorker::forward(NetworkRunner& runner) {
    if (runner.forward() != RunResult::Ran) return false;
    const ModelDescription& d = runner.description();
    cv::Mat(d.inputHeight, d.inputWidth, CV_32F, const_cast<float*>(runner.output(0).ptr<float>()))
        .copyTo(result_);
    return true;
}

}  // namespace quexal::core
