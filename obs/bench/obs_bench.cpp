// What each OBS filter costs on 1280x720 BGRA frames against the session
// API on the same frames (a session taking BGRA, as the filter's does; and
// for reference one taking the same pictures in BGR): the filter's own time
// in the headless host (a marking filter just before it, the capture just
// after), the median of kFrames frames. obs/bench/run.sh runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "obs_host.h"
#include "quexal/quexal.hpp"

using namespace quexal;
using namespace quexal::obs_test;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 100;
const std::string kSource = QUEXAL_SOURCE_DIR;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<cv::Mat> frames(const char* photo) {
    cv::Mat picture = cv::imread(kSource + "/" + photo, cv::IMREAD_COLOR), big;
    cv::resize(picture, big, {kWidth, kHeight}, 0, 0, cv::INTER_CUBIC);
    std::vector<cv::Mat> out;
    for (int i = 0; i < kFrames; ++i) {
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (i % 8), 0, 1, i % 4);
        cv::Mat shifted;
        cv::warpAffine(big, shifted, move, big.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        out.push_back(shifted);
    }
    return out;
}

// Reads and writes more memory than the caches hold.
void evictCaches() {
    static std::vector<uint8_t> other(64u << 20);
    for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<uint8_t>(other[i] + 1);
}

struct Case {
    const char* id;
    std::vector<std::pair<const char*, std::string>> settings;
    const char* photo;
    std::function<void(Session&, uint8_t*, bool first)> session;
};

}  // namespace

int main() {
    const std::string glasses = kSource + "/data/masks/glasses_200x190.png";
    const std::string rocket = kSource + "/data/sample/rocket_320x240.png";
    const cv::Mat picture = cv::imread(glasses, cv::IMREAD_UNCHANGED);
    const cv::Mat source = cv::imread(rocket, cv::IMREAD_COLOR);
    const Case cases[] = {
        {"quexal_colour_filter",
         {{"mode", "sepia"}},
         "data/sample/astronaut_320x240.png",
         [](Session& s, uint8_t* f, bool) { s.colour(f, Colour::Sepia); }},
        {"quexal_lens_filter",
         {{"mode", "bulge"}},
         "data/sample/astronaut_320x240.png",
         [](Session& s, uint8_t* f, bool) { s.lens(f, Lens::Bulge); }},
        {"quexal_fire_filter",
         {},
         "data/sample/astronaut_320x240.png",
         [](Session& s, uint8_t* f, bool) { s.fire(f); }},
        {"quexal_mask_filter",
         {{"picture", glasses}, {"kind", "glasses"}},
         "data/sample/astronaut_320x240.png",
         [&](Session& s, uint8_t* f, bool first) {
             if (first) s.setMaskPicture(picture.data, 200, 190, MaskKind::OnFacePoint);
             s.mask(f);
         }},
        {"quexal_background_filter",
         {{"source", rocket}},
         "data/sample/coffee_320x240.png",
         [&](Session& s, uint8_t* f, bool first) {
             if (first) {
                 s.snapshot(f, kWidth, kHeight);
                 s.setBackgroundPicture(source.data, source.cols, source.rows);
             }
             s.background(f);
         }},
    };
    std::printf("%-26s %8s %8s %8s %8s %8s   (1280x720, ms/frame, median of %d)\n", "filter",
                "BGR", "BGRA", "filter", "f/BGRA", "BGRA/BGR", kFrames);
    for (const Case& c : cases) {
        const std::vector<cv::Mat> bgr = frames(c.photo);
        // Two sessions, one a layout, beside the host's filter; frame by
        // frame in turn, so that the machine's drift touches all three.
        Session sessions[2];
        const PixelFormat formats[2] = {PixelFormat::Bgr, PixelFormat::Bgra};
        for (int k = 0; k < 2; ++k) {
            sessions[k].init(QUEXAL_DATA_ROOT, kWidth, kHeight, RowOrder::TopDown);
            sessions[k].setPixelFormat(formats[k]);
        }
        Host host;
        obs_data_t* data = obs_data_create();
        for (const auto& [name, value] : c.settings) obs_data_set_string(data, name, value.c_str());
        host.addFilter(c.id, data);
        obs_data_release(data);
        std::vector<Frame> sent(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            cv::Mat bgra;
            cv::cvtColor(bgr[i], bgra, cv::COLOR_BGR2BGRA);
            sent[i].planes = {bgra};
        }
        host.waitUntilReady(sent[0]);
        std::vector<double> times[3];
        for (int i = 0; i < kFrames; ++i) {
            for (int k = 0; k < 2; ++k) {
                cv::Mat work = bgr[i].clone();
                if (formats[k] == PixelFormat::Bgra) cv::cvtColor(work, work, cv::COLOR_BGR2BGRA);
                // Out of cache, as OBS hands a frame over: it copies it in
                // when it arrives and filters it at a later graphics tick.
                evictCaches();
                const auto start = std::chrono::steady_clock::now();
                c.session(sessions[k], work.data, i == 0);
                times[k].push_back(std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
            }
            if (i == 0) continue;  // the host's first frame started its session
            host.pass(sent[i]);
            times[2].push_back(host.lastFilterMs());
        }
        const double threeBytes = median(times[0]), fourBytes = median(times[1]),
                     f = median(times[2]);
        std::printf("%-26s %8.3f %8.3f %8.3f %8.3f %8.3f\n", c.id, threeBytes, fourBytes, f,
                    f / fourBytes, fourBytes / threeBytes);
    }
    return 0;
}
