// The person segmentation against the raw model, on composites of a real
// person over real scenes: the astronaut cut out of her portrait (alpha in
// tests/data, made by tools/quality/cut_astronaut.py and checked by eye)
// placed over the launch-pad and coffee photos, with sensor noise.
//
// Quality per scenario: IoU of the kept region with the pasted person, edge
// error (mean |alpha - truth| within 4 pixels of the true edge) and
// flicker (mean |alpha change| between frames). The raw model is the
// model's probabilities upscaled bilinearly and cut at 0.5. Then the speed:
// the bare forward, and segmentation plus composite through a session.
// Pictures go to the folder given as the first argument (default: none);
// --speed instead runs the speed part only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "background/person/person_segmenter.h"
#include "models/network_runner.h"
#include "models/person_mask.h"
#include "quexal/quexal.h"

namespace quexal::bench {
namespace {

using namespace core;

constexpr double kNoiseSigma = 3.0;
constexpr int kEdgeBand = 4;

cv::Mat load(const std::string& path, int flags = cv::IMREAD_COLOR) {
    cv::Mat m = cv::imread(path, flags);
    if (m.empty()) std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return m;
}

struct Scene {
    cv::Mat backdrop, person, alpha;  // alpha 8UC1, the person's own size
};

// One frame: the person (scaled to the frame height) at `offsetX` over the
// backdrop, with sensor noise; truth is the pasted alpha at frame size.
// With two people, each is 0.6 of the height, at a third and two thirds.
struct Frame {
    cv::Mat image, truth;
};

void paste(const Scene& s, int height, int x0, cv::Mat& canvas, cv::Mat& truth) {
    const int w = s.person.cols * height / s.person.rows, top = canvas.rows - height;
    cv::Mat person, alpha;
    cv::resize(s.person, person, {w, height}, 0, 0, cv::INTER_LINEAR);
    cv::resize(s.alpha, alpha, {w, height}, 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = x0 + x;
            if (cx < 0 || cx >= canvas.cols) continue;
            const float a = alpha.at<uint8_t>(y, x) / 255.0f;
            cv::Vec3b& c = canvas.at<cv::Vec3b>(top + y, cx);
            const cv::Vec3b p = person.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; ++k) c[k] = cv::saturate_cast<uint8_t>(p[k] * a + c[k] * (1 - a));
            uint8_t& t = truth.at<uint8_t>(top + y, cx);
            t = std::max(t, alpha.at<uint8_t>(y, x));
        }
}

Frame compose(const Scene& s, cv::Size size, int offsetX, cv::RNG& rng, double gain = 1, double offset = 0,
              int pan = 0, int people = 1) {
    cv::Mat backdrop;
    // A pan moves the whole view: backdrop and person together.
    const cv::Size wider(size.width + 64, size.height);
    cv::resize(s.backdrop, backdrop, wider, 0, 0, cv::INTER_AREA);
    cv::Mat canvas = backdrop.clone(), truth(wider, CV_8U, cv::Scalar(0));
    if (people == 1) {
        const int w = s.person.cols * size.height / s.person.rows;
        paste(s, size.height, 32 + (size.width - w) / 2 + offsetX, canvas, truth);
    } else {
        const int h = size.height * 3 / 5, w = s.person.cols * h / s.person.rows;
        for (int i = 1; i <= 2; ++i) paste(s, h, 32 + size.width * i / 3 - w / 2 + offsetX, canvas, truth);
    }
    const cv::Rect view(32 + pan, 0, size.width, size.height);
    Frame f{cv::Mat(), truth(view).clone()};
    cv::Mat noisy(size, CV_32FC3);
    canvas(view).convertTo(noisy, CV_32FC3, gain, offset);
    cv::Mat noise(size, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, kNoiseSigma);
    noisy += noise;
    noisy.convertTo(f.image, CV_8UC3);
    return f;
}

double iou(const cv::Mat& alpha, const cv::Mat& truth) {
    const cv::Mat a = alpha >= 128, t = truth >= 128;
    return cv::countNonZero(a & t) / double(std::max(1, cv::countNonZero(a | t)));
}

double edgeError(const cv::Mat& alpha, const cv::Mat& truth) {
    cv::Mat t = truth >= 128, band, inner;
    cv::dilate(t, band, cv::Mat(), {-1, -1}, kEdgeBand);
    cv::erode(t, inner, cv::Mat(), {-1, -1}, kEdgeBand);
    band &= ~inner;
    cv::Mat diff;
    cv::absdiff(alpha, truth, diff);
    return cv::mean(diff, band)[0] / 255.0;
}

// The two segmentations of one stream.
struct Segmenters {
    FrameGeometry geometry;
    PersonSegmenter ours{geometry};
    NetworkRunner raw{kSelfieSegmentationLandscape};
    PersonMaskDecoder decoder;
    cv::Mat rawMask;
    explicit Segmenters(cv::Size size) {
        geometry.width = size.width;
        geometry.height = size.height;
        geometry.pixelCount = size.area();
        ours.setDataPath(QUEXAL_DATA_ROOT);
        ours.loadModel();
        raw.load(QUEXAL_DATA_ROOT);
    }
    const cv::Mat& rawAlpha(const cv::Mat& image) {
        const ModelRegion region = stretchRegion(image.size(), {256, 144});
        raw.run(image, region);
        decoder.decode(raw.output(0), region, image.size(), rawMask);
        return rawMask;
    }
    // The raw model's kept region (cut at 0.5) as 0/255.
    cv::Mat rawKept(const cv::Mat& image) { return rawAlpha(image) >= 128; }
};

struct Row {
    double iouRaw = 0, iouOurs = 0, worst = 1, edgeRaw = 0, edgeOurs = 0, flickerRaw = 0, flickerOurs = 0;
    int frames = 0;
};

void print(const char* name, const Row& r) {
    const double n = std::max(1, r.frames);
    std::printf("%-28s IoU raw %.4f ours %.4f (ours-raw worst %+.4f)  edge raw %.3f ours %.3f  "
                "flicker raw %.5f ours %.5f\n",
                name, r.iouRaw / n, r.iouOurs / n, r.worst, r.edgeRaw / n, r.edgeOurs / n,
                r.flickerRaw / std::max(1.0, n - 1), r.flickerOurs / std::max(1.0, n - 1));
}

Row runSequence(const Scene& scene, cv::Size size, int frames, int step, const std::string& pictures,
                const char* tag, double gain = 1, double offset = 0, int pan = 0, int people = 1) {
    Segmenters seg(size);
    cv::RNG rng(7);
    Row row;
    row.worst = 1;
    cv::Mat lastRaw, lastOurs;
    for (int i = 0; i < frames; ++i) {
        const Frame f = compose(scene, size, step * (i - frames / 2), rng, gain, offset, pan, people);
        cv::Mat raw = seg.rawKept(f.image);
        const cv::Mat rawSoft = seg.rawAlpha(f.image).clone();
        const cv::Mat ours = seg.ours.segment(f.image, 0).values.clone();
        const double ir = iou(raw, f.truth), io = iou(ours, f.truth);
        row.iouRaw += ir, row.iouOurs += io, row.worst = std::min(row.worst, io - ir);
        row.edgeRaw += edgeError(raw, f.truth), row.edgeOurs += edgeError(ours, f.truth);
        if (i > 0) {
            row.flickerRaw += cv::norm(rawSoft, lastRaw, cv::NORM_L1) / rawSoft.total() / 255.0;
            row.flickerOurs += cv::norm(ours, lastOurs, cv::NORM_L1) / ours.total() / 255.0;
        }
        lastRaw = rawSoft, lastOurs = ours;
        ++row.frames;
        if (!pictures.empty() && i == frames / 2) {
            cv::Mat green(size, CV_8UC3, cv::Scalar(60, 200, 60)), shown = f.image.clone();
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    const float a = ours.at<uint8_t>(y, x) / 255.0f;
                    cv::Vec3b& c = shown.at<cv::Vec3b>(y, x);
                    for (int k = 0; k < 3; ++k)
                        c[k] = cv::saturate_cast<uint8_t>(c[k] * a + green.at<cv::Vec3b>(y, x)[k] * (1 - a));
                }
            cv::Mat both;
            cv::hconcat(f.image, shown, both);
            cv::imwrite(pictures + "/" + tag + ".png", both);
            cv::imwrite(pictures + "/" + tag + "_raw.png", rawSoft);
        }
    }
    return row;
}

double millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's own CPU time in ms: on a shared machine it counts
// this thread's work, not the time other processes had the core.
double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// ms per frame (the thread's CPU time) of segmentation plus composite
// through a session (with and without blur), beside the bare forward of the
// model the shape takes; the frame copy in is counted too, and printed
// alone (the floor: a host's frame arriving). The measures run
// in turn, kRounds rounds of kFrames frames each, and the medians are
// printed: on a shared machine a slow spell then hits every measure alike.
void speed(const Scene& scene, cv::Size size) {
    constexpr int kRounds = 7, kFrames = 20;
    cv::RNG rng(3);
    const Frame f = compose(scene, size, 0, rng);
    NetworkRunner bare(size.width >= size.height ? kSelfieSegmentationLandscape : kSelfieSegmentation);
    bare.load(QUEXAL_DATA_ROOT);
    bare.forward();
    cv::Mat picture;
    cv::resize(scene.backdrop, picture, size);
    // One session per measure, so that none switches its source or mode between rounds.
    enum Measure { Picture, Blur1, Blur30, Blur100, Async, kMeasures };
    QxSession* sessions[kMeasures];
    for (int m = 0; m < kMeasures; ++m) {
        QxSession* s = sessions[m] = qx_session_create();
        qx_init(s, QUEXAL_DATA_ROOT, size.width, -size.height, 0, 0);
        qx_set_option(s, "segmentation", QX_SEGMENTATION_PERSON);
        qx_set_bkg(s, picture.data, QX_BKG_PICTURE, size.width, size.height, 0);
        if (m == Blur1 || m == Blur30 || m == Blur100) qx_set_bkg_blur(s, m == Blur1 ? 1 : m == Blur30 ? 30 : 100);
        if (m == Async) qx_set_option(s, "async_segmentation", 1);
    }
    cv::Mat work = f.image.clone();
    auto timeProcess = [&](QxSession* s) {
        const double start = threadMillis();
        for (int i = 0; i < kFrames; ++i) {
            f.image.copyTo(work);
            qx_process_bkg(s, work.data, 0, 0, 0, 0);
        }
        return (threadMillis() - start) / kFrames;
    };
    for (QxSession* s : sessions) timeProcess(s);  // first frames: allocation and the first model run
    std::vector<double> forward, copy, process[kMeasures];
    for (int round = 0; round < kRounds; ++round) {
        double t0 = threadMillis();
        for (int i = 0; i < kFrames; ++i) bare.forward();
        forward.push_back((threadMillis() - t0) / kFrames);
        t0 = threadMillis();
        for (int i = 0; i < kFrames; ++i) f.image.copyTo(work);
        copy.push_back((threadMillis() - t0) / kFrames);
        for (int m = 0; m < kMeasures; ++m) process[m].push_back(timeProcess(sessions[m]));
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::printf("%4dx%-4d  bare forward %.2f ms  frame copy %.2f ms  segmentation+composite %.2f ms  blur 1: %.2f ms"
                "  blur 30: %.2f ms  blur 100: %.2f ms  async (stream's own) %.2f ms\n",
                size.width, size.height, median(forward), median(copy), median(process[Picture]), median(process[Blur1]),
                median(process[Blur30]), median(process[Blur100]), median(process[Async]));
    for (QxSession* s : sessions) qx_session_destroy(s);
}

// Frames a second of one session, and of two sessions on two threads.
void scaling(const Scene& scene, cv::Size size) {
    cv::RNG rng(4);
    const Frame f = compose(scene, size, 0, rng);
    cv::Mat picture;
    cv::resize(scene.backdrop, picture, size);
    const int frames = 30;
    auto stream = [&] {
        QxSession* s = qx_session_create();
        qx_init(s, QUEXAL_DATA_ROOT, size.width, -size.height, 0, 0);
        qx_set_option(s, "segmentation", QX_SEGMENTATION_PERSON);
        qx_set_bkg(s, picture.data, QX_BKG_PICTURE, size.width, size.height, 0);
        cv::Mat work = f.image.clone();
        for (int i = 0; i < frames; ++i) {
            f.image.copyTo(work);
            qx_process_bkg(s, work.data, 0, 0, 0, 0);
        }
        qx_session_destroy(s);
    };
    auto start = std::chrono::steady_clock::now();
    stream();
    const double one = frames / (millis(std::chrono::steady_clock::now() - start) / 1000);
    start = std::chrono::steady_clock::now();
    std::thread other(stream);
    stream();
    other.join();
    const double two = 2 * frames / (millis(std::chrono::steady_clock::now() - start) / 1000);
    std::printf("%4dx%-4d  one session %.1f frames/s, two on two threads %.1f frames/s (%.2fx)\n",
                size.width, size.height, one, two, two / one);
}

}  // namespace
}  // namespace quexal::bench

int main(int argc, char** argv) {
    using namespace quexal::bench;
    cv::setNumThreads(1);
    const std::string data = QUEXAL_TEST_DATA;
    const std::string samples = data + "/../../data/sample/";
    // --speed: the speed and scaling only.
    const bool speedOnly = argc > 1 && std::string(argv[1]) == "--speed";
    const std::string pictures = argc > 1 && !speedOnly ? argv[1] : "";
    Scene rocket{load(samples + "rocket_320x240.png"), load(data + "/astronaut_320x240.png"),
                 load(data + "/astronaut_alpha_320x240.png", cv::IMREAD_GRAYSCALE)};
    Scene coffee = rocket;
    coffee.backdrop = load(samples + "coffee_320x240.png");
    if (rocket.person.empty() || rocket.alpha.empty() || coffee.backdrop.empty()) return 1;

    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720)}) {
        if (speedOnly) break;
        const std::string tag = std::to_string(size.width);
        std::printf("-- %dx%d, noise sigma %.0f\n", size.width, size.height, kNoiseSigma);
        print("still, launch pad", runSequence(rocket, size, 20, 0, pictures, (tag + "_still").c_str()));
        print("moving 8 px/frame, launch pad", runSequence(rocket, size, 24, 8, pictures, (tag + "_moving").c_str()));
        print("moving 8 px/frame, coffee", runSequence(coffee, size, 24, 8, pictures, (tag + "_coffee").c_str()));
        print("gain 0.6", runSequence(rocket, size, 6, 0, "", "", 0.6));
        print("gain 1.4", runSequence(rocket, size, 6, 0, "", "", 1.4));
        print("offset -30", runSequence(rocket, size, 6, 0, "", "", 1, -30));
        print("offset +30", runSequence(rocket, size, 6, 0, "", "", 1, 30));
        print("pan 20 px", runSequence(rocket, size, 6, 0, "", "", 1, 0, 20));
        print("moving 24 px/frame", runSequence(rocket, size, 12, 24, "", ""));
        print("two people, 4 px/frame", runSequence(rocket, size, 12, 4, pictures, (tag + "_two").c_str(), 1, 0, 0, 2));
    }
    std::printf("-- speed, one OpenCV thread\n");
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(1920, 1080)}) speed(rocket, size);
    scaling(rocket, {1280, 720});
    return 0;
}
