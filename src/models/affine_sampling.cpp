#include "models/affine_sampling.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace quexal::core {

namespace {

constexpr int kChannels = 3;
constexpr float kByteMax = 255.0f;

// One tap pair along an axis of `size` samples at index coordinate `at`.
// Sample i covers [i - 0.5, i + 0.5): inside that span the edge sample
// stands for the half pixel beyond its centre; outside it both weights are 0.
void tapsAt(double at, int size, int& first, float& w0, float& w1) {
    if (!(at >= -0.5 && at <= size - 0.5)) {  // outside, or not a number
        first = 0;
        w0 = w1 = 0.0f;
        return;
    }
    at = std::clamp(at, 0.0, size - 1.0);
    int i0 = static_cast<int>(at);
    auto fraction = static_cast<float>(at - i0);
    if (i0 >= size - 1) {  // the last sample: the pair ends there
        i0 = std::max(size - 2, 0);
        fraction = size > 1 ? 1.0f : 0.0f;
    }
    first = i0;
    w0 = 1.0f - fraction;
    w1 = fraction;
}

// Frame pixel (x, y) in index coordinates -> source pixel in index
// coordinates, both ways through `m` (a 2x3 affine map).
struct Affine {
    double a, b, c, d, e, f;
};

Affine inverse(const cv::Matx23d& m) {
    const double det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    const double ia = m(1, 1) / det, ib = -m(0, 1) / det;
    const double id = -m(1, 0) / det, ie = m(0, 0) / det;
    return {ia, ib, -(ia * m(0, 2) + ib * m(1, 2)), id, ie, -(id * m(0, 2) + ie * m(1, 2))};
}

}  // namespace

namespace {

// Turned crops inside the frame (the landmark model's, every frame): the
// taps' weights in steps of 1/256 and the four-pixel sums in integers, one
// conversion a channel. A step of 1/256 pixel moves a value by at most one
// level in 256, below what the models resolve.
constexpr int kWeightBits = 8;
constexpr int kWeightOne = 1 << kWeightBits;

void fillTaps(AxisTaps& taps, int count, double scale, double shift, int sourceSize) {
    taps.resize(count);
    for (int i = 0; i < count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        tapsAt(scale * i + shift, sourceSize, taps.first[u], taps.weights[2 * u], taps.weights[2 * u + 1]);
    }
}

struct PlaneWriter {
    float* red;
    float* green;
    float* blue;
    float k;
    float offset;
    float fixedK = k / static_cast<float>(kWeightOne * kWeightOne);  // k for sums of fixed weights

    // Blends the 2x2 BGR pixels at (x0, y0) of the frame into output `at`.
    void blend(const cv::Mat& frame, int x0, float wx0, float wx1, int y0, float wy0, float wy1,
               std::size_t at) const {
        const int right = frame.cols > 1 ? kChannels : 0;
        const uint8_t* top = frame.ptr<uint8_t>(y0) + x0 * kChannels;
        const uint8_t* bottom = frame.ptr<uint8_t>(std::min(y0 + 1, frame.rows - 1)) + x0 * kChannels;
        float bgr[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            const float upper = wx0 * top[c] + wx1 * top[c + right];
            const float lower = wx0 * bottom[c] + wx1 * bottom[c + right];
            bgr[c] = wy0 * upper + wy1 * lower;
        }
        blue[at] = bgr[0] * k + offset;
        green[at] = bgr[1] * k + offset;
        red[at] = bgr[2] * k + offset;
    }
};

void sampleUnturned(const cv::Mat& frame, const cv::Matx23d& m, cv::Size model, const PlaneWriter& out,
                    FrameSamplingScratch& s) {
    fillTaps(s.columns, model.width, m(0, 0), m(0, 2), frame.cols);
    fillTaps(s.rows, model.height, m(1, 1), m(1, 2), frame.rows);
    std::size_t at = 0;
    for (int y = 0; y < model.height; ++y) {
        const auto yu = static_cast<std::size_t>(y);
        const float wy0 = s.rows.weights[2 * yu], wy1 = s.rows.weights[2 * yu + 1];
        for (int x = 0; x < model.width; ++x, ++at) {
            const auto xu = static_cast<std::size_t>(x);
            out.blend(frame, s.columns.first[xu], s.columns.weights[2 * xu], s.columns.weights[2 * xu + 1],
                      s.rows.first[yu], wy0, wy1, at);
        }
    }
}

struct FixedTaps {
    int x0, y0;
    int wx, wy;  // weights of the right and lower taps, in 1/256
};

void blendFixed(const cv::Mat& frame, const FixedTaps& t, const PlaneWriter& out, std::size_t at) {
    const uint8_t* top = frame.ptr<uint8_t>(t.y0) + t.x0 * kChannels;
    const uint8_t* bottom = top + frame.step[0];
    const int w00 = (kWeightOne - t.wx) * (kWeightOne - t.wy), w01 = t.wx * (kWeightOne - t.wy);
    const int w10 = (kWeightOne - t.wx) * t.wy, w11 = t.wx * t.wy;
    int sum[kChannels];
    for (int c = 0; c < kChannels; ++c)
        sum[c] = w00 * top[c] + w01 * top[c + kChannels] + w10 * bottom[c] + w11 * bottom[c + kChannels];
    const float k = out.fixedK;
    out.blue[at] = static_cast<float>(sum[0]) * k + out.offset;
    out.green[at] = static_cast<float>(sum[1]) * k + out.offset;
    out.red[at] = static_cast<float>(sum[2]) * k + out.offset;
}

// Source coordinates advance along a model row in fixed point, 16
// fraction bits (OpenCV's warpAffine uses 10): over a row of a few hundred
// samples the sum drifts by less than 1/100 pixel.
constexpr int kCoordinateBits = 16;
constexpr double kCoordinateOne = 1 << kCoordinateBits;

void sampleTurnedRows(const cv::Mat& frame, const cv::Matx23d& m, cv::Size model, const PlaneWriter& out) {
    // Inside these limits all four taps lie in the frame; nearer the edge
    // (or beyond) tapsAt decides.
    const double lastX = frame.cols - 1.0, lastY = frame.rows - 1.0;
    const auto stepX = static_cast<int64_t>(std::llround(m(0, 0) * kCoordinateOne));
    const auto stepY = static_cast<int64_t>(std::llround(m(1, 0) * kCoordinateOne));
    std::size_t at = 0;
    for (int y = 0; y < model.height; ++y) {
        const double startX = m(0, 1) * y + m(0, 2), startY = m(1, 1) * y + m(1, 2);
        auto fx = static_cast<int64_t>(std::llround(startX * kCoordinateOne));
        auto fy = static_cast<int64_t>(std::llround(startY * kCoordinateOne));
        for (int x = 0; x < model.width; ++x, ++at, fx += stepX, fy += stepY) {
            const double sx = static_cast<double>(fx) / kCoordinateOne;
            const double sy = static_cast<double>(fy) / kCoordinateOne;
            if (sx >= 0.0 && sy >= 0.0 && sx < lastX && sy < lastY) {
                constexpr int kDrop = kCoordinateBits - kWeightBits;
                const auto x0 = static_cast<int>(fx >> kCoordinateBits), y0 = static_cast<int>(fy >> kCoordinateBits);
                blendFixed(frame, {x0, y0, static_cast<int>((fx >> kDrop) & (kWeightOne - 1)),
                                   static_cast<int>((fy >> kDrop) & (kWeightOne - 1))},
                           out, at);
                continue;
            }
            int x0, y0;
            float wx0, wx1, wy0, wy1;
            tapsAt(sx, frame.cols, x0, wx0, wx1);
            tapsAt(sy, frame.rows, y0, wy0, wy1);
            out.blend(frame, x0, wx0, wx1, y0, wy0, wy1, at);
        }
    }
}

bool stretchesWholeFrame(const ModelRegion& region, cv::Size frame) {
    const ModelRegion whole = stretchRegion(frame, region.modelSize);
    return region.angle == 0.0f && region.center == whole.center && region.size == whole.size;
}

// The whole frame stretched (the segmenters' input, every frame): OpenCV's
// resize samples the same points, pixel centres with the edge pixels
// repeated, in vector code (a third less time than a tap pair a sample, on
// a frame out of cache, where the reads of the frame rows now dominate).
// Its 8-bit result is within a level of the float sums.
void sampleStretched(const cv::Mat& frame, cv::Size model, const PlaneWriter& out, FrameSamplingScratch& s) {
    cv::resize(frame, s.stretched, model, 0, 0, cv::INTER_LINEAR);
    const uint8_t* p = s.stretched.ptr<uint8_t>();  // continuous: resize allocates it whole
    const int count = model.area();
    for (int i = 0; i < count; ++i, p += kChannels) {
        out.blue[i] = p[0] * out.k + out.offset;
        out.green[i] = p[1] * out.k + out.offset;
        out.red[i] = p[2] * out.k + out.offset;
    }
}

}  // namespace

void sampleFrameIntoPlanes(const cv::Mat& bgrFrame, const ModelRegion& region, float scale, float offset,
                           float* red, float* green, float* blue, FrameSamplingScratch& scratch) {
    const cv::Matx23d m = region.modelToFrameIndices();
    const PlaneWriter out{red, green, blue, scale / kByteMax, offset};
    if (stretchesWholeFrame(region, bgrFrame.size())) {
        sampleStretched(bgrFrame, region.modelSize, out, scratch);
    } else if (m(0, 1) == 0.0 && m(1, 0) == 0.0) {
        sampleUnturned(bgrFrame, m, region.modelSize, out, scratch);
    } else {
        sampleTurnedRows(bgrFrame, m, region.modelSize, out);
    }
}

namespace {

uint8_t toByte(float p) {
    return static_cast<uint8_t>(std::clamp(p * kByteMax + 0.5f, 0.0f, kByteMax));
}

// Unturned regions: every model row is first widened to the frame's width
// (a gather per model row), then each frame row is a blend of two widened
// rows (a straight pass the compiler vectorises).
void sampleSeparable(const float* probabilities, const ModelRegion& region, const Affine& toModel, cv::Mat& mask,
                     FrameSamplingScratch& s) {
    const int w = region.modelSize.width;
    const int h = region.modelSize.height;
    const auto width = static_cast<std::size_t>(mask.cols);
    fillTaps(s.columns, mask.cols, toModel.a, toModel.c, w);
    fillTaps(s.rows, mask.rows, toModel.e, toModel.f, h);
    s.widened.resize(static_cast<std::size_t>(h) * width);
    const int right = w > 1 ? 1 : 0;
    for (int y = 0; y < h; ++y) {
        const float* in = probabilities + static_cast<std::ptrdiff_t>(y) * w;
        float* wide = s.widened.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const int i = s.columns.first[x];
            wide[x] = kByteMax * (s.columns.weights[2 * x] * in[i] + s.columns.weights[2 * x + 1] * in[i + right]);
        }
    }
    const std::size_t below = h > 1 ? width : 0;
    for (int y = 0; y < mask.rows; ++y) {
        const auto yu = static_cast<std::size_t>(y);
        const float wy0 = s.rows.weights[2 * yu], wy1 = s.rows.weights[2 * yu + 1];
        const float* top = s.widened.data() + static_cast<std::size_t>(s.rows.first[yu]) * width;
        const float* bottom = top + below;
        uint8_t* out = mask.ptr<uint8_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            const float v = wy0 * top[x] + wy1 * bottom[x] + 0.5f;
            out[x] = static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > kByteMax ? kByteMax : v));
        }
    }
}

// Turned regions: each frame pixel on its own.
void sampleTurned(const float* probabilities, const ModelRegion& region, const Affine& t, cv::Mat& mask) {
    const int w = region.modelSize.width;
    const int h = region.modelSize.height;
    const int right = w > 1 ? 1 : 0;
    const int below = h > 1 ? w : 0;
    for (int y = 0; y < mask.rows; ++y) {
        uint8_t* out = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            int x0, y0;
            float wx0, wx1, wy0, wy1;
            tapsAt(t.a * x + t.b * y + t.c, w, x0, wx0, wx1);
            tapsAt(t.d * x + t.e * y + t.f, h, y0, wy0, wy1);
            const float* p = probabilities + static_cast<std::ptrdiff_t>(y0) * w + x0;
            out[x] = toByte(wy0 * (wx0 * p[0] + wx1 * p[right]) + wy1 * (wx0 * p[below] + wx1 * p[below + right]));
        }
    }
}

}  // namespace

void sampleProbabilitiesIntoFrame(const float* probabilities, const ModelRegion& region, cv::Mat& mask,
                                  FrameSamplingScratch& scratch) {
    const Affine toModel = inverse(region.modelToFrameIndices());
    if (toModel.b == 0.0 && toModel.d == 0.0) {
        sampleSeparable(probabilities, region, toModel, mask, scratch);
    } else {
        sampleTurned(probabilities, region, toModel, mask);
    }
}

}  // namespace quexal::core
