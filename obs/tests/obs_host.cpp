/*
 * Runs a headless OBS for the tests. The constructor finds or starts an X display, starts OBS with
 * 320x240 BGRA video at 30 frames a second, loads the quexal module and registers three test
 * types: an async input, a "mark" filter that records the time, and a "capture" filter that copies
 * frames into a shared queue. addFilter chains mark, the filter under test and capture onto a
 * private source. pass() pushes one frame and waits on the condition variable until capture has
 * stored it. The queue, log lines and counters live at file scope under one mutex and are reset by
 * each constructor.
 */
#include "obs_host.h"

#include <X11/Xlib.h>
#include <obs-nix-platform.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace quexal::obs_test {
namespace {

// Guards every variable below. They are written by OBS's threads in the callbacks and read by the
// test thread.
std::mutex mutex;
std::condition_variable changed;
std::deque<Frame> captured;
std::vector<std::string> logLines;
// Counts every capture since construction, unlike captured, which pass() clears.
int capturedTotal = 0;
// Set by the mark filter just before the filter under test runs; capture turns it into filterMs
// for the last frame.
std::chrono::steady_clock::time_point markedAt;
double filterMs = 0;
Display* display = nullptr;

// Longer messages are cut at 4096 bytes. Levels up to LOG_WARNING (errors included) get "W ", and
// the rest get "I ". Waiters are woken for each line.
void logHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    const std::lock_guard<std::mutex> hold(mutex);
    logLines.push_back((level <= LOG_WARNING ? "W " : "I ") + std::string(line));
    changed.notify_all();
}

int planeCount(video_format format) {
    return format == VIDEO_FORMAT_NV12 ? 2 : format == VIDEO_FORMAT_I420 ? 3 : 1;
}

obs_source_frame* markFrame(void*, obs_source_frame* frame) {
    const std::lock_guard<std::mutex> hold(mutex);
    markedAt = std::chrono::steady_clock::now();
    return frame;
}

// Each plane is cloned with the frame's own linesize, so the copy outlives the frame. NV12 and
// I420 chroma planes are half size in both directions, and YUY2 is two bytes per pixel at full
// size. The frame is returned unchanged.
obs_source_frame* captureFrame(void*, obs_source_frame* frame) {
    const auto now = std::chrono::steady_clock::now();
    Frame copy;
    copy.format = frame->format;
    const int w = static_cast<int>(frame->width), h = static_cast<int>(frame->height);
    for (int i = 0; i < planeCount(frame->format); ++i) {
        int rows = h, cols = w, type = CV_8UC4;
        if (frame->format == VIDEO_FORMAT_YUY2) type = CV_8UC2;
        if (frame->format == VIDEO_FORMAT_NV12 || frame->format == VIDEO_FORMAT_I420)
            type = i == 0 ? CV_8UC1 : frame->format == VIDEO_FORMAT_NV12 ? CV_8UC2 : CV_8UC1;
        if (i > 0) rows = h / 2, cols = w / 2;
        copy.planes.push_back(
            cv::Mat(rows, cols, type, frame->data[i], frame->linesize[i]).clone());
    }
    const std::lock_guard<std::mutex> hold(mutex);
    filterMs = std::chrono::duration<double, std::milli>(now - markedAt).count();
    ++capturedTotal;
    captured.push_back(std::move(copy));
    changed.notify_all();
    return frame;
}

const char* testName(void*) {
    return "quexal test";
}
// The source itself is returned as the private data, so OBS gets a non-null pointer without any
// state being kept.
void* createAny(obs_data_t*, obs_source_t* source) {
    return source;
}
void destroyAny(void*) {}

// Every caller is a failure of OBS or test setup with no way to continue, so the whole test
// process stops.
void fail(const char* what) {
    std::fprintf(stderr, "obs host: %s\n", what);
    std::exit(1);
}

pid_t xvfb = 0;

// Without an X display the host starts an Xvfb of its own, which picks a free
// display number itself (-displayfd), so that tests side by side never meet.
Display* openOwnXvfb() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return nullptr;
    xvfb = fork();
    if (xvfb == 0) {
        close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // _exit in the forked child runs only if exec failed, and it skips the parent's exit
        // handlers and stdio flushing.
        _exit(127);
    }
    // With the parent's write end closed, the read sees end of file if Xvfb dies before writing.
    close(pipeEnds[1]);
    char number[32] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
        const ssize_t n = read(pipeEnds[0], number + got, sizeof number - 1 - got);
        if (n <= 0 || std::memchr(number, '\n', got + n) != nullptr) {
            if (n > 0) got += static_cast<std::size_t>(n);
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(pipeEnds[0]);
    if (got == 0) return nullptr;
    // For example, "99\n" becomes ":99". DISPLAY is set so that anything later opening the default
    // display gets this one.
    const std::string name = ":" + std::string(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", name.c_str(), 1);
    return XOpenDisplay(name.c_str());
}

// Stops the Xvfb only if this process started it, and reaps the child.
void stopOwnXvfb() {
    if (xvfb <= 0) return;
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = 0;
}

}  // namespace

Host::Host() {
    {
        // Shared state is cleared before the log handler is installed, so only this OBS's lines
        // and frames are seen.
        const std::lock_guard<std::mutex> hold(mutex);
        logLines.clear();
        captured.clear();
        capturedTotal = 0;
    }
    base_set_log_handler(logHandler, nullptr);
    display = XOpenDisplay(nullptr);
    if (display == nullptr) display = openOwnXvfb();
    if (display == nullptr) fail("no X display, and Xvfb could not be started");
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) fail("obs_startup failed");
    obs_video_info video{};
    video.graphics_module = "libobs-opengl.so.1";
    video.fps_num = 30;
    video.fps_den = 1;
    // The video size and format match kSize and the BGRA frames the tests send.
    video.base_width = video.output_width = 320;
    video.base_height = video.output_height = 240;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_DEFAULT;
    video.range = VIDEO_RANGE_DEFAULT;
    video.scale_type = OBS_SCALE_BICUBIC;
    if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS) fail("obs_reset_video failed");

    obs_module_t* module = nullptr;
    // QUEXAL_OBS_MODULE and _DATA choose another module (an installed one).
    const char* path = std::getenv("QUEXAL_OBS_MODULE");
    const char* data = std::getenv("QUEXAL_OBS_MODULE_DATA");
    // The module and data paths default to the build's own, unless the environment variables are
    // set.
    if (obs_open_module(&module, path ? path : QUEXAL_OBS_MODULE,
                        data ? data : QUEXAL_OBS_MODULE_DATA) != MODULE_SUCCESS)
        fail("cannot open the quexal-obs module");
    if (!obs_init_module(module)) fail("the quexal-obs module did not load");

    // The source has no callbacks beyond name, create and destroy; its frames arrive only through
    // obs_source_output_video.
    obs_source_info source{};
    source.id = "quexal_test_source";
    source.type = OBS_SOURCE_TYPE_INPUT;
    source.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    source.get_name = testName;
    source.create = createAny;
    source.destroy = destroyAny;
    obs_register_source(&source);

    obs_source_info capture{};
    capture.id = "quexal_test_capture";
    capture.type = OBS_SOURCE_TYPE_FILTER;
    capture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    capture.get_name = testName;
    capture.create = createAny;
    capture.destroy = destroyAny;
    capture.filter_video = captureFrame;
    obs_register_source(&capture);

    // The mark filter is the capture's registration with only the id and the frame callback
    // changed.
    obs_source_info mark = capture;
    mark.id = "quexal_test_mark";
    mark.filter_video = markFrame;
    obs_register_source(&mark);
}

// Sources are destroyed on OBS's own threads: they are all gone before
// obs_shutdown frees what those threads use.
Host::~Host() {
    // Filters are taken off the source before every reference is dropped, and
    // obs_wait_for_destroy_queue lets OBS's threads finish destroying them.
    for (obs_source_t* filter : {mark_, filter_, capture_})
        if (source_ != nullptr && filter != nullptr) obs_source_filter_remove(source_, filter);
    for (obs_source_t* s : {capture_, filter_, mark_, source_})
        if (s != nullptr) obs_source_release(s);
    obs_wait_for_destroy_queue();
    obs_shutdown();
    base_set_log_handler(nullptr, nullptr);
    if (display != nullptr) XCloseDisplay(display);
    display = nullptr;
    stopOwnXvfb();
}

void Host::addFilter(const char* id, obs_data_t* settings) {
    source_ = obs_source_create_private("quexal_test_source", "camera", nullptr);
    // Unbuffered, so each frame is processed as soon as it arrives instead of being held back to
    // play at its timestamp.
    obs_source_set_async_unbuffered(source_, true);
    filter_ = obs_source_create_private(id, "under test", settings);
    capture_ = obs_source_create_private("quexal_test_capture", "capture", nullptr);
    mark_ = obs_source_create_private("quexal_test_mark", "mark", nullptr);
    if (!source_ || !filter_ || !capture_ || !mark_) fail("cannot create the sources");
    // A filter added later runs after those added before it.
    obs_source_filter_add(source_, mark_);
    obs_source_filter_add(source_, filter_);
    obs_source_filter_add(source_, capture_);
}

// The frame's planes are handed over as pointers with their row steps. Plane 0 gives the width and
// height.
Frame Host::pass(const Frame& frame) {
    obs_source_frame out{};
    out.format = frame.format;
    out.width = static_cast<uint32_t>(frame.planes[0].cols);
    out.height = static_cast<uint32_t>(frame.planes[0].rows);
    for (std::size_t i = 0; i < frame.planes.size(); ++i) {
        out.data[i] = frame.planes[i].data;
        out.linesize[i] = static_cast<uint32_t>(frame.planes[i].step);
    }
    // Frames other than BGRA get the BT.601 partial-range matrix, which matches the converters the
    // filter uses.
    if (frame.format != VIDEO_FORMAT_BGRA)
        video_format_get_parameters(VIDEO_CS_601, VIDEO_RANGE_PARTIAL, out.color_matrix,
                                    out.color_range_min, out.color_range_max);
    // Each frame's timestamp is 33333333 ns after the previous one, which is 30 frames a second.
    out.timestamp = timestamp_ += 33333333;
    std::unique_lock<std::mutex> hold(mutex);
    // The queue is cleared before the output, so the wait below only sees this frame's capture.
    // The lock is dropped around the call because capture takes the same mutex.
    captured.clear();
    hold.unlock();
    obs_source_output_video(source_, &out);
    hold.lock();
    // If nothing is captured within 20 seconds, the frame is taken to be lost and the process
    // stops.
    if (!changed.wait_for(hold, std::chrono::seconds(20), [] { return !captured.empty(); }))
        fail("no frame came through the filters");
    return captured.front();
}

// The filter logs its readiness on the graphics thread before the capture
// behind it runs, so the frame that brought it is the first worked on.
Frame Host::waitUntilReady(const Frame& frame) {
    auto ready = [] {
        const std::lock_guard<std::mutex> hold(mutex);
        return std::any_of(logLines.begin(), logLines.end(), [](const std::string& line) {
            // The name "under test" is the one addFilter gives the filter.
            return line.find("[quexal-obs] under test: ready") != std::string::npos;
        });
    };
    // Up to 400 passes. Readiness is checked after each one, so the frame returned is the one that
    // arrived together with the ready log line.
    for (int tries = 0; tries < 400; ++tries) {
        Frame out = pass(frame);
        if (ready()) return out;
    }
    fail("the filter's session never became ready");
    return {};
}

int Host::capturedFrames() const {
    const std::lock_guard<std::mutex> hold(mutex);
    return capturedTotal;
}

double Host::lastFilterMs() const {
    const std::lock_guard<std::mutex> hold(mutex);
    return filterMs;
}

std::vector<std::string> Host::warnings() const {
    const std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> out;
    for (const std::string& line : logLines)
        if (line.rfind("W ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

}  // namespace quexal::obs_test
