#include "background/person/model_worker.h"

#include "session/geometry.h"

namespace quexal::core {

bool ModelWorker::submit(const cv::Mat& frame, NetworkRunner& runner) {
    if (!worker_.idle()) return false;
    try {
        ensureImage(frame_, frame.size(), CV_8UC3);  // kept from one run to the next
        frame.copyTo(frame_);
    } catch (...) {
        return false;
    }
    return worker_.start([this, &runner] { return runOnFrame(runner); });
}

bool ModelWorker::take(cv::Mat& probabilities) {
    if (!worker_.takeFinished()) return false;
    result_.copyTo(probabilities);
    return true;
}

bool ModelWorker::runOnFrame(NetworkRunner& runner) {
    const ModelDescription& d = runner.description();
    if (runner.run(frame_, stretchRegion(frame_.size(), {d.inputWidth, d.inputHeight})) != RunResult::Ran)
        return false;
    cv::Mat(d.inputHeight, d.inputWidth, CV_32F, const_cast<float*>(runner.output(0).ptr<float>()))
        .copyTo(result_);
    return true;
}

}  // namespace quexal::core
