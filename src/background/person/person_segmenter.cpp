#include "background/person/person_segmenter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "background/segmentation.h"
#include "background/soft_compositing.h"

namespace quexal::core {
namespace {

// Temporal steadying, per model pixel: the steady value moves towards the
// new probability by a share that grows with the size of the change, taken
// as the mean change over a kCoherentWindow square around the pixel. Model
// noise on a still scene is small and varies from pixel to pixel, so its
// mean stays below kNoiseChange and moves the value by kSteadyShare of the
// change; a limb moving, or an object the model changes its mind about,
// changes a whole patch, and from kFollowChange on it is taken whole.
constexpr int kCoherentWindow = 5;
constexpr float kSteadyShare = 0.2f;
constexpr float kNoiseChange = 0.04f;
constexpr float kFollowChange = 0.12f;

// The mid resolution the edges are refined at: the frame shrunk by the
// largest whole factor that keeps it at least this wide (the landscape
// model's grid): 320x240 from 640x480, 256x144 from 1280x720.
constexpr int kMidWidth = 256;
// The guided filter: window radius in mid pixels, and its regularisation
// (a guide contrast of about 0.06, i.e. 16 grey levels, counts as an edge).
constexpr int kGuideRadius = 4;
constexpr float kGuideRegularisation = 0.004f;
// The filter's window fits are taken at the mid resolution shrunk by the
// largest whole factor that leaves them at least this wide: 160x120 from
// 320x240, where that costs 0.003 of edge error and saves 0.4 ms; at
// 256x144 they stay whole (shrunk, the IoU lost 0.002).
constexpr int kMinFitWidth = 160;
// After the filter the alpha ramp is steepened about 0.5 by this factor,
// so that the edge is firm across a few pixels rather than a soft band.
constexpr float kEdgeContrast = 2.5f;

ModelRegion wholeFrame(cv::Size frame, const NetworkRunner& runner) {
    const ModelDescription& d = runner.description();
    return stretchRegion(frame, {d.inputWidth, d.inputHeight});
}

}  // namespace

PersonSegmenter::PersonSegmenter(const FrameGeometry& geometry)
    : geometry_(geometry), square_(kSelfieSegmentation), landscape_(kSelfieSegmentationLandscape) {}

// Wide and square frames take the landscape model (256x144): on the test
// photos it marks the person as well as the square one does at 4:3 and at
// 16:9 (IoU within 0.003) for about half the forward time. Portrait frames
// would be squeezed threefold into it, so they take the square model.
PersonSegmenter::~PersonSegmenter() {
    worker_.reset();
}

void PersonSegmenter::setAsync(bool on) {
    if (on == (worker_ != nullptr)) return;
    worker_ = on ? std::make_unique<ModelWorker>() : nullptr;  // the old one finishes its run
    latestValid_ = false;
}

void PersonSegmenter::reset() {
    steadyValid_ = false;
    if (worker_) {
        // A run in progress answers for the old frame size: waited for, dropped.
        worker_->wait();
        worker_->take(latest_);
    }
    latestValid_ = false;
}

NetworkRunner& PersonSegmenter::modelForShape() {
    return wide() ? landscape_ : square_;
}

const NetworkRunner& PersonSegmenter::model() const {
    return wide() ? landscape_ : square_;
}

ModelStatus PersonSegmenter::loadModel() {
    return modelForShape().load(dataPath_);
}

bool PersonSegmenter::ready() const {
    const ModelStatus status = model().status();
    return status == ModelStatus::NotLoaded || status == ModelStatus::Ready;
}

cv::Size PersonSegmenter::midSize() const {
    const int factor = std::max(1, geometry_.width / kMidWidth);
    return {std::max(1, geometry_.width / factor), std::max(1, geometry_.height / factor)};
}

bool PersonSegmenter::allocate() {
    try {
        const cv::Size mid = midSize();
        ensureImage(midColour_, mid, CV_8UC3);
        ensureImage(midGrey_, mid, CV_8UC1);
        ensureImage(guide_, mid, CV_32F);
        ensureImage(midProbability_, mid, CV_32F);
        ensureImage(midAlpha_, mid, CV_8UC1);
        ensureImage(alpha_, geometry_.size(), CV_8UC1);
        return true;
    } catch (...) {
        release();
        return false;
    }
}

void PersonSegmenter::release() {
    if (worker_) worker_->wait();
    for (cv::Mat* m : {&latest_, &modelAnswer_, &steady_, &change_, &coherentChange_, &midColour_, &midGrey_, &guide_, &midProbability_, &midAlpha_, &alpha_})
        m->release();
    guided_ = {};
    steadyValid_ = false;
    latestValid_ = false;
}

const cv::Mat* PersonSegmenter::probabilities(const cv::Mat& frame, NetworkRunner& runner) {
    if (worker_) return latestFromWorker(frame, runner);
    if (runner.run(frame, wholeFrame(frame.size(), runner)) != RunResult::Ran) return nullptr;
    const ModelDescription& d = runner.description();
    modelAnswer_ = cv::Mat(d.inputHeight, d.inputWidth, CV_32F, const_cast<float*>(runner.output(0).ptr<float>()));
    return &modelAnswer_;
}

// Takes the worker's latest answer and hands it this frame. The first
// frame (and the first after a reset) waits for its own answer.
const cv::Mat* PersonSegmenter::latestFromWorker(const cv::Mat& frame, NetworkRunner& runner) {
    if (worker_->take(latest_)) latestValid_ = true;
    const bool started = worker_->submit(frame, runner);
    if (!latestValid_ && started) {
        worker_->wait();
        latestValid_ = worker_->take(latest_);
    }
    return latestValid_ ? &latest_ : nullptr;
}

void PersonSegmenter::steady(const cv::Mat& probabilities) {
    if (!steadyValid_ || steady_.size() != probabilities.size()) {
        probabilities.copyTo(steady_);
        steadyValid_ = true;
        return;
    }
    cv::subtract(probabilities, steady_, change_);
    cv::blur(change_, coherentChange_, {kCoherentWindow, kCoherentWindow});
    const int count = static_cast<int>(probabilities.total());
    const float* change = change_.ptr<float>();
    const float* coherent = coherentChange_.ptr<float>();
    float* s = steady_.ptr<float>();
    for (int i = 0; i < count; ++i) {
        const float rise = (std::fabs(coherent[i]) - kNoiseChange) / (kFollowChange - kNoiseChange);
        const float share = std::clamp(kSteadyShare + (1.0f - kSteadyShare) * rise, kSteadyShare, 1.0f);
        s[i] += share * change[i];
    }
}

void PersonSegmenter::refineEdges(const cv::Mat& frame) {
    bkg::shrinkByWholeFactor(frame, midColour_);
    cv::cvtColor(midColour_, midGrey_, cv::COLOR_BGR2GRAY);
    midGrey_.convertTo(guide_, CV_32F, 1.0 / 255.0);
    cv::resize(steady_, midProbability_, midProbability_.size(), 0, 0, cv::INTER_LINEAR);
    const int fitShrink = std::max(1, midProbability_.cols / kMinFitWidth);
    person::guidedFilter(guide_, midProbability_, kGuideRadius, kGuideRegularisation, fitShrink, midProbability_,
                         guided_);
}

// Steepens the refined ramp into the 8-bit alpha at mid resolution and
// counts the background there, scaled to frame pixels.
double PersonSegmenter::firmEdgeAndCount() {
    int background = 0;
    for (int y = 0; y < midAlpha_.rows; ++y) {
        const float* q = midProbability_.ptr<float>(y);
        uint8_t* a = midAlpha_.ptr<uint8_t>(y);
        for (int x = 0; x < midAlpha_.cols; ++x) {
            const float firm = std::clamp((q[x] - 0.5f) * kEdgeContrast + 0.5f, 0.0f, 1.0f);
            a[x] = static_cast<uint8_t>(firm * 255.0f + 0.5f);
            background += a[x] < 128;
        }
    }
    return background * (double(geometry_.pixelCount) / double(midAlpha_.total()));
}

// The mid alpha enlarged onto the part of the frame it was shrunk from (a
// whole multiple of its size); the few rows and columns beyond repeat the
// last ones.
void PersonSegmenter::enlarge() {
    const int fx = geometry_.width / midAlpha_.cols, fy = geometry_.height / midAlpha_.rows;
    const cv::Rect whole(0, 0, midAlpha_.cols * fx, midAlpha_.rows * fy);
    cv::resize(midAlpha_, alpha_(whole), whole.size(), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < alpha_.rows; ++y) {
        uint8_t* a = alpha_.ptr<uint8_t>(y < whole.height ? y : whole.height - 1);
        uint8_t* row = alpha_.ptr<uint8_t>(y);
        if (y >= whole.height) std::copy(a, a + whole.width, row);
        std::fill(row + whole.width, row + alpha_.cols, row[whole.width - 1]);
    }
}

Matte PersonSegmenter::segment(const cv::Mat& frame, int32_t cutLine) {
    NetworkRunner& runner = modelForShape();
    if (alpha_.size() != frame.size() && !allocate()) return {alpha_, 0.0, MatteScale::PersonAlpha};
    const cv::Mat* answer = probabilities(frame, runner);
    if (answer == nullptr) {
        // No answer from the model: everything is kept as person, and the
        // caller hears of too little background.
        alpha_.setTo(255);
        return {alpha_, 0.0, MatteScale::PersonAlpha};
    }
    steady(*answer);
    refineEdges(frame);
    double backgroundArea = firmEdgeAndCount();
    enlarge();

    // Below the cut line everything is the person (a desk edge closing the outline).
    if (const std::optional<int> row = bkg::barrierRow(cutLine, geometry_.height, geometry_.reverseRows)) {
        const int first = std::clamp(*row, 0, alpha_.rows);
        for (int y = first; y < alpha_.rows; ++y) {
            uint8_t* a = alpha_.ptr<uint8_t>(y);
            for (int x = 0; x < alpha_.cols; ++x) backgroundArea -= a[x] < 128;
            std::fill(a, a + alpha_.cols, uint8_t{255});
        }
    }
    return {alpha_, std::max(0.0, backgroundArea), MatteScale::PersonAlpha};
}

}  // namespace quexal::core
