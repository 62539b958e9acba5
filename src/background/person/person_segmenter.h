// The person found by a neural segmentation model, with no snapshot of the
// empty scene: the camera may move and the light may change.
//
// Per frame: the model's probabilities at its own coarse grid, steadied
// over time (a change the size of noise is damped, a change over a whole
// patch, as motion makes, is followed at once); upscaled to a mid resolution and snapped to
// the frame's own edges by a guided filter; given a firm edge; upscaled to
// a soft 0..255 alpha at the frame size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "background/person/guided_filter.h"
#include "background/person/model_worker.h"
#include "background/segmenter.h"
#include "models/network_runner.h"
#include "session/geometry.h"

namespace quexal::core {

class PersonSegmenter final : public Segmenter {
public:
    explicit PersonSegmenter(const FrameGeometry& geometry);
    ~PersonSegmenter() override;

    // The folder holding QXdata (the models are under QXdata/models).
    void setDataPath(std::string path) { dataPath_ = std::move(path); }
    // Loads the model the frame's shape takes, once; Ready or the refusal.
    ModelStatus loadModel();
    // The model the current frame shape takes, and what became of its load.
    const NetworkRunner& model() const;

    // Option "async_segmentation": the model runs on a thread of the
    // segmenter's own, and each frame is composited at once with the latest
    // finished answer (that of the frame before, while the model keeps up
    // with the stream; the first frame waits for its own).
    void setAsync(bool on);

    // Ready until the model refused to load.
    bool ready() const override;
    Matte segment(const cv::Mat& frame, int32_t cutLine) override;
    void reset() override;
    bool allocate() override;
    void release() override;

    // For tools and tests: the model's last raw probabilities (its grid,
    // CV_32F) and the alpha of the last frame (8UC1, frame size).
    const cv::Mat& rawProbabilities() const { return model().output(0); }
    const cv::Mat& alpha() const { return alpha_; }

private:
    NetworkRunner& modelForShape();
    bool wide() const { return geometry_.width >= geometry_.height; }
    cv::Size midSize() const;
    // This frame's probabilities on the model's grid, or null when the model gave none.
    const cv::Mat* probabilities(const cv::Mat& frame, NetworkRunner& runner);
    const cv::Mat* latestFromWorker(const cv::Mat& frame, NetworkRunner& runner);
    void steady(const cv::Mat& probabilities);
    void refineEdges(const cv::Mat& frame);
    double firmEdgeAndCount();
    void enlarge();

    const FrameGeometry& geometry_;
    std::string dataPath_;
    NetworkRunner square_, landscape_;
    // Declared after the runners, so that it stops before they go.
    std::unique_ptr<ModelWorker> worker_;  // while asynchronous
    cv::Mat latest_;                       // the worker's latest answer
    bool latestValid_ = false;
    cv::Mat modelAnswer_;                  // header over the runner's output, in the model's shape
    cv::Mat steady_;  // CV_32F, model grid: the probabilities steadied over time
    cv::Mat change_, coherentChange_;  // CV_32F, model grid: this frame's change, and its local mean
    bool steadyValid_ = false;
    cv::Mat midColour_, midGrey_, guide_, midProbability_;  // mid resolution
    person::GuidedFilterScratch guided_;
    cv::Mat midAlpha_;  // 8UC1, mid resolution
    cv::Mat alpha_;     // 8UC1, frame size
};

}  // namespace quexal::core
