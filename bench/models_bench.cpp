// The neural models: each network's bare cv::dnn forward (the peer), the
// runner's forward with its input preparation, and the preparation and the
// decoding alone, at each frame size, on one OpenCV thread. Then the same
// forward from two sessions on two threads at once, with OpenCV's default
// threads and with one, to show how sessions share the cores.
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "models/face_decoders.h"
#include "models/network_runner.h"
#include "models/person_mask.h"

namespace quexal::core::bench {
namespace {

using core::ModelRegion;
using core::ModelDescription;
using core::NetworkRunner;

cv::Mat closeUp(int width, int height) {
    return bench::closeUp(
        cv::imread(std::string(QUEXAL_TEST_DATA) + "/astronaut_320x240.png"), width, height);
}

// Frames enough that cycling through them defeats the cache.
std::vector<cv::Mat> uncachedCopies(const cv::Mat& frame) {
    const std::size_t bytes = frame.total() * frame.elemSize();
    std::vector<cv::Mat> copies(std::max<std::size_t>(4, (64u << 20) / bytes + 1));
    for (auto& c : copies) c = frame.clone();
    return copies;
}

struct ModelCase {
    const char* name;
    const ModelDescription* desc;
};
const ModelCase kModels[] = {
    {"selfie_segmentation", &core::kSelfieSegmentation},
    {"selfie_segmentation_landscape", &core::kSelfieSegmentationLandscape},
    {"face_detection_short_range", &core::kFaceDetectionShortRange},
    {"face_detection_full_range", &core::kFaceDetectionFullRange},
    {"face_landmark", &core::kFaceLandmarks},
};

// Where each model looks in the frame: the whole frame, or the face the
// detector finds for the landmark model.
ModelRegion regionFor(const ModelDescription& desc, const cv::Mat& frame) {
    const cv::Size model(desc.inputWidth, desc.inputHeight);
    if (&desc == &core::kFaceDetectionShortRange || &desc == &core::kFaceDetectionFullRange)
        return core::letterboxRegion(frame.size(), model);
    if (&desc != &core::kFaceLandmarks) return core::stretchRegion(frame.size(), model);
    NetworkRunner detector(core::kFaceDetectionShortRange);
    detector.load(QUEXAL_DATA_ROOT);
    const ModelRegion whole = core::letterboxRegion(frame.size(), {128, 128});
    core::FaceDetectionDecoder decoder;
    std::vector<core::Face> faces;
    if (detector.run(frame, whole) == core::RunResult::Ran)
        decoder.decode(detector.output(0), detector.output(1), whole, {}, faces);
    if (faces.empty()) return core::turnedRegion({frame.cols / 2.0f, frame.rows / 2.0f},
                                                 {frame.rows / 2.0f, frame.rows / 2.0f}, 0, model);
    return core::faceLandmarkRegion(faces[0]);
}

// Decodes the runner's outputs as the model's user would.
struct Decoders {
    core::PersonMaskDecoder mask;
    core::FaceDetectionDecoder shortRange{core::kShortRangeAnchors};
    core::FaceDetectionDecoder fullRange{core::kFullRangeAnchors};
    cv::Mat maskOut;
    std::vector<core::Face> facesOut;
    core::FaceLandmarks landmarks;

    void decode(const NetworkRunner& r, const ModelRegion& region, cv::Size frame) {
        const ModelDescription* desc = &r.description();
        if (desc->outputCount == 1) {
            mask.decode(r.output(0), region, frame, maskOut);
        } else if (r.output(0).total() == shortRange.anchors().size() * core::kFaceRegressorWidth) {
            shortRange.decode(r.output(0), r.output(1), region, shortRange.defaultOptions(), facesOut);
        } else if (r.output(0).total() == fullRange.anchors().size() * core::kFaceRegressorWidth) {
            fullRange.decode(r.output(0), r.output(1), region, fullRange.defaultOptions(), facesOut);
        } else {
            core::decodeFaceLandmarks(r.output(0), r.output(1), region, landmarks);
        }
    }
};

enum class Part { BareForward, RunnerForward, Prepare, Decode };

void modelBench(benchmark::State& state, const ModelCase& m, FrameSize size, Part part) {
    OneThread one;
    NetworkRunner runner(*m.desc);
    if (runner.load(QUEXAL_DATA_ROOT) != core::ModelStatus::Ready) {
        state.SkipWithError(runner.message().c_str());
        return;
    }
    const cv::Mat frame = closeUp(size.width, size.height);
    const auto frames = uncachedCopies(frame);
    const ModelRegion region = regionFor(*m.desc, frame);
    Decoders decoders;
    runner.run(frame, region);
    decoders.decode(runner, region, frame.size());

    // The peer: a Net of the same file, fed the runner's blob, nothing else.
    cv::dnn::Net bare = cv::dnn::readNetFromONNX(std::string(QUEXAL_DATA_ROOT) + "/QXdata/models/" + m.desc->file);
    std::vector<cv::String> names;
    for (int i = 0; i < m.desc->outputCount; ++i) names.emplace_back(m.desc->outputs[i].name);
    std::vector<cv::Mat> outs;

    std::size_t i = 0;
    for (auto _ : state) {
        const cv::Mat& f = frames[i];
        i = (i + 1) % frames.size();
        switch (part) {
            case Part::BareForward:
                bare.setInput(runner.input());
                bare.forward(outs, names);
                break;
            case Part::RunnerForward:
                runner.run(f, region);
                decoders.decode(runner, region, f.size());
                break;
            case Part::Prepare: runner.prepareInput(f, region); break;
            case Part::Decode: decoders.decode(runner, region, f.size()); break;
        }
        benchmark::ClobberMemory();
    }
    reportFrames(state, frame.total() * frame.elemSize());
}

const char* partName(Part p) {
    switch (p) {
        case Part::BareForward: return "bare_forward";
        case Part::RunnerForward: return "runner_all";
        case Part::Prepare: return "prepare";
        case Part::Decode: return "decode";
    }
    return "";
}

const bool modelsRegistered = [] {
    for (const ModelCase& m : kModels)
        for (const FrameSize& size : kSizes)
            for (Part part : {Part::BareForward, Part::RunnerForward, Part::Prepare, Part::Decode}) {
                const std::string stem = std::string("models/") + m.name + "/";
                const std::string name = stem + partName(part) + "/" + size.name;
                benchmark::RegisterBenchmark(name.c_str(), [&m, size, part](benchmark::State& s) {
                    modelBench(s, m, size, part);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
                if (part != Part::BareForward)
                    pairWithPeer(name, stem + "bare_forward/" + size.name);
            }
    return true;
}();

// Two sessions' segmentation forwards side by side: the time per forward
// of the pair's combined throughput, against one session alone, and the
// process's CPU time per forward (OpenCV's workers included): the same CPU
// time with a longer wall time means the cores were busy elsewhere, not
// that the sessions waited for each other.
constexpr int kForwardsPerThread = 8;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void sessionsSideBySide(benchmark::State& state, int sessions, int openCvThreads) {
    const int saved = cv::getNumThreads();
    cv::setNumThreads(openCvThreads);
    std::vector<std::unique_ptr<NetworkRunner>> runners;
    for (int s = 0; s < sessions; ++s) {
        runners.push_back(std::make_unique<NetworkRunner>(core::kSelfieSegmentation));
        if (runners.back()->load(QUEXAL_DATA_ROOT) != core::ModelStatus::Ready) {
            state.SkipWithError("model missing");
            cv::setNumThreads(saved);
            return;
        }
    }
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (auto& r : runners)
            threads.emplace_back([&r] {
                for (int k = 0; k < kForwardsPerThread; ++k) r->forward();
            });
        for (auto& t : threads) t.join();
    }
    const double forwards = static_cast<double>(state.iterations()) * sessions * kForwardsPerThread;
    state.counters["ms_per_forward"] = benchmark::Counter(
        forwards, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["cpu_ms_per_forward"] = 1e3 * (processCpuSeconds() - cpuStart) / forwards;
    cv::setNumThreads(saved);
}

const bool threadsRegistered = [] {
    for (int sessions : {1, 2})
        for (int threads : {-1, 1}) {
            const std::string name = "models/selfie_segmentation/sessions" + std::to_string(sessions) +
                                     "_opencv_threads" + (threads < 0 ? "default" : "1") + "/640x480";
            benchmark::RegisterBenchmark(name.c_str(), [sessions, threads](benchmark::State& s) {
                sessionsSideBySide(s, sessions, threads);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    return true;
}();

}  // namespace
}  // namespace quexal::core::bench
