/*
 * Test helpers that load a built frei0r plugin with dlopen and call its entry points by name, as a
 * host would. They also build BGRA clips from the test photos and compute reference output by
 * running the same frames through quexal::Session. Raw BGRA files pass the frames to and from
 * external host programs, which are run through the shell. Plugin looks up each entry point on
 * every call, so a missing export surfaces as an exception at that call.
 */
#include "frei0r_support.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <frei0r.h>
}

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace quexal::frei0r_test {

namespace fs = std::filesystem;

Plugin::Plugin(const std::string& family) {
    const std::string path = std::string(QUEXAL_FREI0R_DIR) + "/quexal_" + family + ".so";
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here; RTLD_LOCAL
    // keeps one plugin's f0r_ symbols from serving another loaded plugin.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
}

Plugin::~Plugin() {
    // handle_ is never null here, because the constructor throws instead, and copying is deleted,
    // so each handle is closed once.
    dlclose(handle_);
}

template <class F>
F Plugin::symbol(const char* name) const {
    void* found = dlsym(handle_, name);
    if (found == nullptr) throw std::runtime_error(std::string("no symbol ") + name);
    return reinterpret_cast<F>(found);
}

Plugin::Info Plugin::info() const {
    f0r_plugin_info_t raw{};
    symbol<void (*)(f0r_plugin_info_t*)>("f0r_get_plugin_info")(&raw);
    return {raw.name, raw.explanation, raw.plugin_type, raw.color_model, raw.num_params};
}

Plugin::Param Plugin::param(int index) const {
    f0r_param_info_t raw{};
    symbol<void (*)(f0r_param_info_t*, int)>("f0r_get_param_info")(&raw, index);
    return {raw.name, raw.explanation, raw.type};
}

void* Plugin::construct(int width, int height) const {
    // Sizes convert to unsigned: -1 becomes 4294967295, beyond the plugin's 16384 limit, so it
    // answers nullptr.
    return symbol<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct")(width, height);
}

void Plugin::destruct(void* instance) const {
    symbol<void (*)(f0r_instance_t)>("f0r_destruct")(instance);
}

void Plugin::set(void* instance, int index, const std::string& text) const {
    // frei0r passes a string parameter as the address of a char pointer, which the plugin reads
    // during the call.
    const char* value = text.c_str();
    symbol<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value")(
        instance, const_cast<char**>(&value), index);
}

void Plugin::set(void* instance, int index, double number) const {
    // The plugin maps a boolean parameter to 1 when this double is at least 0.5, and to 0
    // otherwise.
    symbol<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value")(instance, &number,
                                                                              index);
}

std::string Plugin::text(void* instance, int index) const {
    // Starts null, so an invalid index or instance, where the plugin writes nothing, yields an
    // empty string.
    char* value = nullptr;
    symbol<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_get_param_value")(instance, &value,
                                                                              index);
    return value != nullptr ? value : "";
}

void Plugin::update(void* instance, const uint8_t* in, uint8_t* out) const {
    // The plugin ignores the time, so 0.0 is passed. Both buffers must hold width * height * 4
    // bytes of the size given to construct.
    symbol<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>("f0r_update")(
        instance, 0.0, reinterpret_cast<const uint32_t*>(in), reinterpret_cast<uint32_t*>(out));
}

namespace {

cv::Mat photo(const std::string& relative, cv::Size size) {
    cv::Mat picture = cv::imread(sourcePath(relative), cv::IMREAD_COLOR);
    if (picture.empty()) throw std::runtime_error("cannot read " + relative);
    // Stretches to exactly `size`, whatever the photo's aspect ratio.
    cv::resize(picture, picture, size, 0, 0, cv::INTER_AREA);
    return picture;
}

// BGR to BGRA with an alpha pattern that no host makes up by itself.
cv::Mat withAlpha(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uint8_t>(x * 7 + y);
    return bgra;
}

cv::Mat shifted(const cv::Mat& picture, int dx, int dy) {
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    // INTER_NEAREST keeps integer shifts exact. BORDER_REPLICATE fills the uncovered left and top
    // edges with copies of the edge pixels.
    cv::warpAffine(picture, out, move, picture.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    return out;
}

}  // namespace

Clip faceClip(cv::Size size, int frames) {
    const cv::Mat face = photo("tests/data/astronaut_320x240.png", size);
    Clip clip;
    // Frame i moves 2i right and i down: frame 0 is the photo itself, and frame 3 is shifted by
    // (6, 3).
    for (int i = 0; i < frames; ++i) clip.push_back(withAlpha(shifted(face, 2 * i, i)));
    return clip;
}

Clip sceneClip(cv::Size size, int frames) {
    const cv::Mat scene = photo("data/sample/coffee_320x240.png", size);
    const cv::Mat face = photo("tests/data/solvay_face_320x240.png", size);
    Clip clip{withAlpha(scene)};
    // The person comes in: the middle of the face photo over the scene.
    const cv::Rect middle(size.width / 4, size.height / 6, size.width / 2, size.height * 5 / 6);
    for (int i = 1; i < frames; ++i) {
        cv::Mat frame = scene.clone();
        // Frame i places the face's middle shifted by i-3 columns, so frame 1 starts at x=78 and
        // later frames move right one column each.
        face(middle).copyTo(frame(middle + cv::Point(i - 3, 0)));
        clip.push_back(withAlpha(frame));
    }
    return clip;
}

Clip throughSession(const Clip& clip, const SessionStep& prepare, const SessionStep& effect) {
    Clip out;
    // An empty clip returns without creating a session.
    if (clip.empty()) return out;
    quexal::Session session;
    const cv::Size size = clip.front().size();
    // The session is sized from the first frame, and every frame is processed at that size.
    if (!session.init(dataRoot().c_str(), size.width, size.height, quexal::RowOrder::TopDown))
        throw std::runtime_error("init refused");
    cv::Mat bgr;
    for (std::size_t i = 0; i < clip.size(); ++i) {
        cv::cvtColor(clip[i], bgr, cv::COLOR_BGRA2BGR);
        if (i == 0 && prepare) prepare(session, bgr.data);
        effect(session, bgr.data);
        // Cloning keeps the input frame's alpha, while mixChannels overwrites only channels 0 to 2
        // with the processed BGR.
        cv::Mat frame = clip[i].clone();
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&bgr, 1, &frame, 1, pairs, 3);
        out.push_back(frame);
    }
    return out;
}

int firstDifference(const Clip& a, const Clip& b) {
    // Clips of different lengths report frame 0 rather than -1.
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || cv::norm(a[i], b[i], cv::NORM_INF) != 0)
            return static_cast<int>(i);
    return -1;
}

void writeRaw(const std::string& path, const Clip& clip) {
    std::ofstream file(path, std::ios::binary);
    for (const cv::Mat& frame : clip)
        file.write(reinterpret_cast<const char*>(frame.data),
                   static_cast<std::streamsize>(frame.total() * 4));
}

Clip readRaw(const std::string& path, cv::Size size) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const std::size_t frameBytes = static_cast<std::size_t>(size.area()) * 4;
    Clip clip;
    // A trailing partial frame is dropped: at 320x240 a frame is 307200 bytes, so 700000 bytes
    // give two frames. A missing file gives an empty clip.
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        cv::Mat frame(size, CV_8UC4);
        std::memcpy(frame.data, bytes.data() + at, frameBytes);
        clip.push_back(frame);
    }
    return clip;
}

int runHost(const std::string& command, std::string* errors) {
    std::string environment = "FREI0R_PATH='" + std::string(QUEXAL_FREI0R_DIR) + "' ";
    // A sanitized plugin needs the sanitizer runtime in the host's process,
    // whose own allocations are none of the suite's business.
    if (const char* preload = std::getenv("QUEXAL_HOST_PRELOAD"); preload && *preload)
        environment += "LD_PRELOAD='" + std::string(preload) +
                       "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";
    // The log is named after the process id, so concurrent test processes write separate logs.
    const std::string log =
        fs::temp_directory_path() / ("quexal_host_" + std::to_string(getpid()) + ".log");
    // Only stderr goes to the log, and std::system answers a wait status.
    const int status = std::system((environment + command + " 2>'" + log + "'").c_str());
    if (errors != nullptr) {
        std::ifstream file(log);
        errors->assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    fs::remove(log);
    // A normal exit answers its code. A command killed by a signal answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string workFolder(const std::string& name) {
    const fs::path folder = fs::path(QUEXAL_TEST_OUTPUT) / name;
    // Clears files left by an earlier run of the same test.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

std::string sourcePath(const std::string& relative) {
    return std::string(QUEXAL_SOURCE_DIR) + "/" + relative;
}

std::string dataRoot() {
    return QUEXAL_DATA_ROOT;
}

}  // namespace quexal::frei0r_test
