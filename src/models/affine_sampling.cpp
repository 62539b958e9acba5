#include "models/affine_sampling.h"

#include <algorithm>
#include <cmath>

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

void sampleFrameIntoPlanes(const cv::Mat& bgrFrame, const ModelRegion& region, float scale, float offset,
                           float* red, float* green, float* blue) {
    const cv::Matx23d m = region.modelToFrameIndices();
    const int w = region.modelSize.width;
    const int h = region.modelSize.height;
    const float k = scale / kByteMax;
    std::size_t out = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, ++out) {
            const double fx = m(0, 0) * x + m(0, 1) * y + m(0, 2);
            const double fy = m(1, 0) * x + m(1, 1) * y + m(1, 2);
            int x0, y0;
            float wx0, wx1, wy0, wy1;
            tapsAt(fx, bgrFrame.cols, x0, wx0, wx1);
            tapsAt(fy, bgrFrame.rows, y0, wy0, wy1);
            const uint8_t* top = bgrFrame.ptr<uint8_t>(y0) + x0 * kChannels;
            const uint8_t* bottom = bgrFrame.ptr<uint8_t>(std::min(y0 + 1, bgrFrame.rows - 1)) + x0 * kChannels;
            const int right = bgrFrame.cols > 1 ? kChannels : 0;
            float bgr[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                const float upper = wx0 * top[c] + wx1 * top[c + right];
                const float lower = wx0 * bottom[c] + wx1 * bottom[c + right];
                bgr[c] = wy0 * upper + wy1 * lower;
            }
            blue[out] = bgr[0] * k + offset;
            green[out] = bgr[1] * k + offset;
            red[out] = bgr[2] * k + offset;
        }
    }
}

namespace {

void fillTaps(AxisTaps& taps, int count, double scale, double shift, int sourceSize) {
    taps.resize(count);
    for (int i = 0; i < count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        tapsAt(scale * i + shift, sourceSize, taps.first[u], taps.weights[2 * u], taps.weights[2 * u + 1]);
    }
}

uint8_t toByte(float p) {
    return static_cast<uint8_t>(std::clamp(p * kByteMax + 0.5f, 0.0f, kByteMax));
}

// Unturned regions: separable, one blended model row per frame row.
void sampleSeparable(const float* probabilities, const ModelRegion& region, const Affine& toModel, cv::Mat& mask,
                     FrameSamplingScratch& s) {
    const int w = region.modelSize.width;
    const int h = region.modelSize.height;
    fillTaps(s.columns, mask.cols, toModel.a, toModel.c, w);
    fillTaps(s.rows, mask.rows, toModel.e, toModel.f, h);
    s.row.resize(static_cast<std::size_t>(w));
    const int below = h > 1 ? w : 0;
    for (int y = 0; y < mask.rows; ++y) {
        const auto yu = static_cast<std::size_t>(y);
        const float wy0 = s.rows.weights[2 * yu], wy1 = s.rows.weights[2 * yu + 1];
        const float* top = probabilities + static_cast<std::ptrdiff_t>(s.rows.first[yu]) * w;
        for (int x = 0; x < w; ++x) {
            s.row[static_cast<std::size_t>(x)] = wy0 * top[x] + wy1 * top[x + below];
        }
        const int right = w > 1 ? 1 : 0;
        uint8_t* out = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            const auto xu = static_cast<std::size_t>(x);
            const auto i = static_cast<std::size_t>(s.columns.first[xu]);
            out[x] = toByte(s.columns.weights[2 * xu] * s.row[i] + s.columns.weights[2 * xu + 1] * s.row[i + right]);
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
