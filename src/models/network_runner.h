// One neural network of one session: loaded from the data folder on first
// use, fed from a region of the frame, run, its outputs kept for a decoder.
//
// A cv::dnn::Net is not safe to use from two threads at once, so every
// session owns its runners. The input blob and the resampling scratch are
// allocated at load; the input is filled straight from the frame in one
// pass, so a frame of any size allocates nothing, and OpenCV reuses its own
// blobs once the first forward has sized them.
//
// Threads: Debian 12's OpenCV runs cv::dnn's layers through parallel_for_
// on its TBB backend. cv::setNumThreads is process-wide, so the runner
// leaves it to the host. parallel_for_ keeps one process-wide "busy" flag:
// while one thread's loop runs on the pool, a loop another thread starts
// runs serially in that thread. So two sessions on two threads never wait
// for one another (one forward spreads over the pool, the other runs on its
// own thread), but together they put more threads than cores to work. A
// host running one session per core does best with cv::setNumThreads(1):
// every forward then runs in its calling thread, and N sessions scale on N
// cores. bench/models_bench.cpp times one and two sessions both ways.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "models/affine_sampling.h"
#include "models/model_region.h"
#include "models/model_description.h"

namespace quexal::core {

enum class ModelStatus {
    NotLoaded,   // no load tried yet
    Ready,       // loaded, and its outputs have the expected shapes
    Missing,     // no such file (or it cannot be opened)
    Corrupt,     // the file is not a model OpenCV can read
    WrongShape,  // a model, but not one with this input and these outputs
};

// A short English text for logs and host messages.
const char* modelStatusText(ModelStatus status);

enum class RunResult {
    Ran,           // the outputs hold this frame's answer
    ModelRefused,  // the model is not Ready: see status()
    BadFrame,      // not an 8-bit, 3-channel, non-empty frame
    Failed,        // OpenCV failed during the forward (reported, not thrown)
};

class NetworkRunner {
public:
    explicit NetworkRunner(const ModelDescription& desc);
    NetworkRunner(const NetworkRunner&) = delete;
    NetworkRunner& operator=(const NetworkRunner&) = delete;

    // Loads <dataPath>/QXdata/models/<file>, checks the input it declares,
    // and checks its outputs by one forward on a zero input. Only the first call loads; later calls
    // answer its status. Never throws.
    ModelStatus load(const std::string& dataPath) noexcept;
    // Loads a model from an explicit path (tests, tools). Never throws.
    ModelStatus loadFile(const std::string& path) noexcept;

    ModelStatus status() const { return status_; }
    // What went wrong when the status is a refusal; empty otherwise.
    const std::string& message() const { return message_; }
    const ModelDescription& description() const { return model_; }

    // Fills the input from `region` of the 8-bit BGR frame, then runs. The
    // region's model size must be the model's input size (else BadFrame).
    RunResult run(const cv::Mat& bgrFrame, const ModelRegion& region) noexcept;

    // The two halves of run(), for callers and benchmarks that time them.
    RunResult prepareInput(const cv::Mat& bgrFrame, const ModelRegion& region) noexcept;
    RunResult forward() noexcept;

    // The NCHW float input blob, and output i (in the description's order) of the last run.
    const cv::Mat& input() const { return blob_; }
    // An empty Mat for an output the model has not got (or before a run).
    const cv::Mat& output(int i) const;
    // The bare network, for benchmarks that time OpenCV alone.
    cv::dnn::Net& net() { return net_; }

private:
    ModelStatus refuse(ModelStatus status, std::string message);
    ModelStatus checkDeclaredInput(const std::vector<char>& bytes);
    bool outputsMatchDescription();

    ModelDescription model_;
    ModelStatus status_ = ModelStatus::NotLoaded;
    std::string message_;
    cv::dnn::Net net_;
    std::vector<cv::String> outputNames_;
    std::vector<cv::Mat> outputs_;
    cv::Mat blob_;  // 1 x 3 x H x W float, RGB planes
    FrameSamplingScratch sampling_;
};

}  // namespace quexal::core
