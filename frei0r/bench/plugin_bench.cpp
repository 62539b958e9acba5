// What quexal_lens costs in a frei0r host beyond the library, at 1280x720.
// Run it through frei0r/bench/run.sh (one core, the build-tree plugins).
//
// 1. session: the frames straight through qx_process_lens (bulge), in
//    place, as BGRA (the plugin's session) and as BGR.
// 2. plugin:  the same BGRA frames through the plugin's f0r_update,
//    dlopened as hosts do: the session plus the copy of the host's input
//    frame into its output frame, which the in-place library needs.
// 3. ffmpeg:  ffmpeg reading the frames as raw BGRA with -vf frei0r, less
//    the same run with no filter: what the plugin adds to ffmpeg's frame.
// Each is the best of several rounds (of means over the frames); the ratios
// are to the session on BGRA, the same frames.
#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quexal/quexal.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kDistinct = 10;  // frames made from the sample photos
constexpr int kLoops = 10;     // ... each played this often per round
constexpr int kRounds = 3;
constexpr int kPasses = 3;  // all the measures in turn, this often
const std::string kBuild = QUEXAL_BUILD_DIR;
const std::string kSource = QUEXAL_SOURCE_DIR;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<cv::Mat> frames() {
    const char* photos[] = {"data/sample/astronaut_320x240.png", "data/sample/coffee_320x240.png",
                            "data/sample/rocket_320x240.png"};
    std::vector<cv::Mat> out;
    for (int i = 0; i < kDistinct; ++i) {
        cv::Mat photo = cv::imread(kSource + "/" + photos[i % 3], cv::IMREAD_COLOR), big, bgra;
        cv::resize(photo, big, {kWidth, kHeight}, 0, 0, cv::INTER_CUBIC);
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, 4 * i, 0, 1, 2 * i);
        cv::warpAffine(big, big, move, big.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::cvtColor(big, bgra, cv::COLOR_BGR2BGRA);
        out.push_back(bgra);
    }
    return out;
}

double sessionMs(const std::vector<cv::Mat>& bgra, quexal::PixelFormat format) {
    quexal::Session session;
    session.init(kBuild.c_str(), kWidth, kHeight, quexal::RowOrder::TopDown);
    session.setPixelFormat(format);
    std::vector<cv::Mat> bgr(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); ++i)
        if (format == quexal::PixelFormat::Bgra)
            bgr[i] = bgra[i];
        else
            cv::cvtColor(bgra[i], bgr[i], cv::COLOR_BGRA2BGR);
    cv::Mat work;
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        double total = 0;
        for (int loop = 0; loop < kLoops; ++loop)
            for (const cv::Mat& frame : bgr) {
                frame.copyTo(work);
                const Clock::time_point start = Clock::now();
                session.lens(work.data, quexal::Lens::Bulge);
                total += since(start);
            }
        best = std::min(best, total / (kLoops * kDistinct));
    }
    return best;
}

double pluginMs(const std::vector<cv::Mat>& bgra) {
    void* plugin = dlopen((kBuild + "/frei0r/quexal_lens.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    auto construct =
        reinterpret_cast<void* (*)(unsigned, unsigned)>(dlsym(plugin, "f0r_construct"));
    auto destruct = reinterpret_cast<void (*)(void*)>(dlsym(plugin, "f0r_destruct"));
    auto set = reinterpret_cast<void (*)(void*, void*, int)>(dlsym(plugin, "f0r_set_param_value"));
    auto update = reinterpret_cast<void (*)(void*, double, const uint32_t*, uint32_t*)>(
        dlsym(plugin, "f0r_update"));
    void* instance = construct(kWidth, kHeight);
    const char* mode = "bulge";
    set(instance, &mode, 0);
    cv::Mat out(kHeight, kWidth, CV_8UC4);
    update(instance, 0, reinterpret_cast<const uint32_t*>(bgra[0].data),
           reinterpret_cast<uint32_t*>(out.data));
    // Each input is copied just before its frame, as the session's frame
    // is, and as a host's decoder has just written it.
    cv::Mat in;
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        double total = 0;
        for (int loop = 0; loop < kLoops; ++loop)
            for (const cv::Mat& frame : bgra) {
                frame.copyTo(in);
                const Clock::time_point start = Clock::now();
                update(instance, 0, reinterpret_cast<const uint32_t*>(in.data),
                       reinterpret_cast<uint32_t*>(out.data));
                total += since(start);
            }
        best = std::min(best, total / (kLoops * kDistinct));
    }
    destruct(instance);
    dlclose(plugin);
    return best;
}

// The best wall time of an ffmpeg run over every frame `loops` times.
double ffmpegRunMs(const std::string& raw, const std::string& filter, int loops) {
    const std::string command =
        "FREI0R_PATH='" + kBuild + "/frei0r' ffmpeg -nostdin -loglevel error " + "-stream_loop " +
        std::to_string(loops - 1) + " -f rawvideo -pix_fmt bgra -s 1280x720 -r 30 -i '" + raw +
        "'" + (filter.empty() ? "" : " -vf " + filter) + " -f null -";
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point start = Clock::now();
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
        best = std::min(best, since(start));
    }
    return best;
}

// ffmpeg's time per frame, its start (loading the plugin, the session's
// init) left out: the difference between a long run and a short one.
double ffmpegMs(const std::string& raw, const std::string& filter) {
    const double longRun = ffmpegRunMs(raw, filter, kLoops);
    const double shortRun = ffmpegRunMs(raw, filter, 1);
    return (longRun - shortRun) / ((kLoops - 1) * kDistinct);
}

}  // namespace

int main() {
    const std::vector<cv::Mat> bgra = frames();
    const std::string raw = kBuild + "/frei0r/bench_frames.bgra";
    {
        std::ofstream file(raw, std::ios::binary);
        for (const cv::Mat& frame : bgra)
            file.write(reinterpret_cast<const char*>(frame.data),
                       static_cast<std::streamsize>(frame.total() * 4));
    }
    // The measures in turn, several times over, so that the machine's drift
    // reaches them all alike; each keeps its best.
    double session = 1e30, sessionBgr = 1e30, plugin = 1e30, plain = 1e30, filtered = 1e30;
    for (int pass = 0; pass < kPasses; ++pass) {
        session = std::min(session, sessionMs(bgra, quexal::PixelFormat::Bgra));
        sessionBgr = std::min(sessionBgr, sessionMs(bgra, quexal::PixelFormat::Bgr));
        plugin = std::min(plugin, pluginMs(bgra));
        plain = std::min(plain, ffmpegMs(raw, ""));
        filtered = std::min(
            filtered, ffmpegMs(raw, "frei0r=filter_name=quexal_lens:filter_params=bulge"));
    }
    std::remove(raw.c_str());
    std::printf("quexal_lens (bulge), 1280x720, ms/frame (best of %d rounds of %d frames)\n",
                kRounds * kPasses, kLoops * kDistinct);
    std::printf("  session API, BGR            %7.3f\n", sessionBgr);
    std::printf("  session API, BGRA           %7.3f  (x%.3f of BGR)\n", session,
                session / sessionBgr);
    std::printf("  plugin, in process          %7.3f  (x%.3f of the BGRA session)\n", plugin,
                plugin / session);
    std::printf("  ffmpeg, no filter           %7.3f\n", plain);
    std::printf("  ffmpeg -vf frei0r           %7.3f\n", filtered);
    std::printf("  added by the plugin         %7.3f  (x%.3f of the BGRA session)\n", filtered - plain,
                (filtered - plain) / session);
    return 0;
}
