// What the frei0r tests share: a plugin loaded as hosts load it, clips made
// from the test photos, the same frames through the session API, and
// running a real host (ffmpeg, melt, gst-launch-1.0) on raw BGRA files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "quexal/quexal.hpp"

namespace quexal::frei0r_test {

// Frames are BGRA (CV_8UC4), top row first, continuous.
using Clip = std::vector<cv::Mat>;

// One plugin, dlopened from the build folder as a host would.
class Plugin {
public:
    explicit Plugin(const std::string& family);  // "lens" loads quexal_lens.so
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    struct Info {
        std::string name, explanation;
        int type = 0, colorModel = 0, numParams = 0;
    };
    struct Param {
        std::string name, explanation;
        int type = 0;
    };
    Info info() const;
    Param param(int index) const;

    void* construct(int width, int height) const;
    void destruct(void* instance) const;
    void set(void* instance, int index, const std::string& text) const;
    void set(void* instance, int index, double number) const;
    std::string text(void* instance, int index) const;
    void update(void* instance, const uint8_t* in, uint8_t* out) const;

private:
    void* handle_ = nullptr;
    template <class F>
    F symbol(const char* name) const;
};

// Frames of a portrait (the astronaut) moving a few pixels each frame, and
// of an empty scene (coffee) into which a face (solvay) then comes, at any size; alpha
// is a pattern, so that a host dropping it shows.
Clip faceClip(cv::Size size, int frames);
Clip sceneClip(cv::Size size, int frames);

// What the session API does to the same frames: `prepare` once after init
// with the first frame, `effect` on each frame (packed BGR); the alpha of
// each input frame is kept, as the plugins keep it.
using SessionStep = std::function<void(quexal::Session&, uint8_t* bgr)>;
Clip throughSession(const Clip& clip, const SessionStep& prepare, const SessionStep& effect);

// The index of the first frame that differs, or -1 when all are equal.
int firstDifference(const Clip& a, const Clip& b);

// Raw BGRA files, frames one after another.
void writeRaw(const std::string& path, const Clip& clip);
Clip readRaw(const std::string& path, cv::Size size);

// Runs a shell command with the build's frei0r folder in FREI0R_PATH (and
// the sanitizer runtime preloaded when the suite runs under one); answers
// its exit status, its stderr in `errors`.
int runHost(const std::string& command, std::string* errors = nullptr);

// A fresh folder for one test's files.
std::string workFolder(const std::string& name);

std::string sourcePath(const std::string& relative);  // in the source tree
std::string dataRoot();                               // the build folder, with QXdata

}  // namespace quexal::frei0r_test
