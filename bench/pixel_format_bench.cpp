// Four-byte frames: each effect on 1280x720 BGRA frames (a session set to
// QX_PIXEL_BGRA) beside the same effect on the same frames in BGR, its
// peer. The tones, the lens and the fire take the four-byte pixels
// themselves; the mask, the background and the glow modes go through the
// session's BGR image. Every frame is a fresh copy of a camera-like picture,
// made outside the timing.
#include <functional>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "quexal/quexal.hpp"

namespace quexal::core::bench {
namespace {

constexpr FrameSize kSize = {1280, 720, "1280x720"};

using Effect = std::function<void(quexal::Session&, uint8_t*)>;

struct Case {
    const char* name;
    Effect run;
};

cv::Mat portrait() {
    return closeUp(cv::imread(std::string(QUEXAL_TEST_DATA) + "/astronaut_320x240.png"),
                   kSize.width, kSize.height);
}

// The session of one benchmark: a mask picture and a snapshot of the empty
// scene (the portrait's left edge stretched), so that every effect draws.
bool prepare(quexal::Session& session, PixelFormat format, const cv::Mat& frame) {
    if (!session.init(QUEXAL_DATA_ROOT, kSize.width, kSize.height, RowOrder::TopDown) ||
        !session.setPixelFormat(format))
        return false;
    cv::Mat picture(190, 200, CV_8UC4, cv::Scalar(40, 90, 200, 255));
    cv::Mat scene, sky(kSize.height, kSize.width, CV_8UC3, cv::Scalar(230, 180, 90));
    cv::resize(frame.colRange(0, 8), scene, frame.size());  // in the frame's layout
    return session.setMaskPicture(picture.data, 200, 190, MaskKind::OnFacePoint) == QX_DONE &&
           session.snapshot(scene.data, kSize.width, kSize.height) == QX_DONE &&
           session.setBackgroundPicture(sky.data, kSize.width, kSize.height) == QX_DONE;
}

void effectOn(benchmark::State& state, const Case& c, PixelFormat format) {
    OneThread one;
    cv::Mat frame = portrait();
    if (format == PixelFormat::Bgra) cv::cvtColor(frame, frame, cv::COLOR_BGR2BGRA);
    quexal::Session session;
    if (frame.empty() || !prepare(session, format, frame)) {
        state.SkipWithError("no photo, or the session refused");
        return;
    }
    cv::Mat work = frame.clone();
    c.run(session, work.data);  // tables, buffers, the first detection
    for (auto _ : state) {
        state.PauseTiming();
        frame.copyTo(work);
        state.ResumeTiming();
        c.run(session, work.data);
        benchmark::ClobberMemory();
    }
    reportFrames(state, frame.total() * frame.elemSize());
}

const Case kCases[] = {
    {"sepia", [](quexal::Session& s, uint8_t* f) { s.colour(f, Colour::Sepia); }},
    {"glow", [](quexal::Session& s, uint8_t* f) { s.colour(f, Colour::Glow); }},
    {"swirl", [](quexal::Session& s, uint8_t* f) { s.lens(f, Lens::Swirl); }},
    {"bulge", [](quexal::Session& s, uint8_t* f) { s.lens(f, Lens::Bulge); }},
    {"fire", [](quexal::Session& s, uint8_t* f) { s.fire(f); }},
    {"mask", [](quexal::Session& s, uint8_t* f) { s.mask(f); }},
    {"background", [](quexal::Session& s, uint8_t* f) { s.background(f); }},
};

bool registerAll() {
    for (const Case& c : kCases) {
        const std::string bgr = std::string("bgr/") + c.name + "/" + kSize.name;
        const std::string bgra = std::string("bgra/") + c.name + "/" + kSize.name;
        benchmark::RegisterBenchmark(bgr.c_str(), effectOn, c, PixelFormat::Bgr)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(bgra.c_str(), effectOn, c, PixelFormat::Bgra)
            ->Unit(benchmark::kMillisecond);
        pairWithPeer(bgra, bgr);
    }
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace quexal::core::bench
