// A headless OBS for the tests: libobs with its OpenGL module under Xvfb,
// only the quexal-obs module loaded, an async source of the test's own that
// sends known frames, and a capturing async filter behind the filter under
// test that keeps every frame it is handed.
#pragma once

#include <obs.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace quexal::obs_test {

// A captured or sent frame: the planes as cv::Mat (BGRA: one 4-channel
// plane; NV12: Y and UV; I420: Y, U, V).
struct Frame {
    video_format format = VIDEO_FORMAT_BGRA;
    std::vector<cv::Mat> planes;
};

class Host {
public:
    Host();  // fails the test (and exits) when OBS cannot start
    ~Host();

    // A source of the test's own with the named filter on it (settings as
    // given) and the capture behind it.
    void addFilter(const char* id, obs_data_t* settings);
    obs_source_t* filter() const { return filter_; }

    // Sends a frame and waits until the capture has it; answers it.
    Frame pass(const Frame& frame);
    // Sends `frame` until the filter's log says its session is ready:
    // frames before pass unchanged; the answer is the first one the filter
    // worked on.
    Frame waitUntilReady(const Frame& frame);

    // Log lines at warning level or above since the host started.
    std::vector<std::string> warnings() const;
    // Every frame the capture was handed since the host started.
    int capturedFrames() const;
    // The time the filter under test took on the last frame passed, in ms
    // (a marking filter of the host's runs just before it).
    double lastFilterMs() const;

private:
    obs_source_t* source_ = nullptr;
    obs_source_t* filter_ = nullptr;
    obs_source_t* capture_ = nullptr;
    obs_source_t* mark_ = nullptr;
    uint64_t timestamp_ = 0;
};

}  // namespace quexal::obs_test
