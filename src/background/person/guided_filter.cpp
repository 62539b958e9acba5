/*
 * Smooths an input image so that its edges follow a guide image, using the guided filter.
 * `fitWindows` packs the four per-pixel terms into one four-channel image and box-averages them.
 * It then solves each window's slope and offset and box-averages those in turn. `guidedFilter`
 * runs that fit either at full size or on shrunk copies whose fits are enlarged back. It then
 * evaluates slope * guide + offset at the guide's size. All working images live in the scratch
 * struct and are reused through `ensureImage`.
 */
#include "background/person/guided_filter.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "session/geometry.h"

namespace quexal::core::person {
namespace {

void windowMean(const cv::Mat& source, cv::Mat& mean, int radius) {
    // Normalised box (a mean, not a sum) with replicated borders, so edge pixels are averaged over
    // copies of the outermost row or column.
    cv::boxFilter(source, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
                  true, cv::BORDER_REPLICATE);
}

// The per-window linear fits of input against guide, averaged over the
// windows each pixel lies in: s.fitMeans, at the guide's size.
void fitWindows(const cv::Mat& guide, const cv::Mat& input, int radius, float regularisation,
                GuidedFilterScratch& s) {
    const cv::Size size = guide.size();
    ensureImage(s.terms, size, CV_32FC4);
    ensureImage(s.termMeans, size, CV_32FC4);
    ensureImage(s.fit, size, CV_32FC2);
    ensureImage(s.fitMeans, size, CV_32FC2);

    for (int y = 0; y < size.height; ++y) {
        const float* g = guide.ptr<float>(y);
        const float* p = input.ptr<float>(y);
        float* t = s.terms.ptr<float>(y);
        for (int x = 0; x < size.width; ++x, t += 4) t[0] = g[x], t[1] = p[x], t[2] = g[x] * p[x], t[3] = g[x] * g[x];
    }
    windowMean(s.terms, s.termMeans, radius);

    for (int y = 0; y < size.height; ++y) {
        const float* m = s.termMeans.ptr<float>(y);
        float* f = s.fit.ptr<float>(y);
        for (int x = 0; x < size.width; ++x, m += 4, f += 2) {
            // Covariance and variance from window means: E[gp] - E[g]E[p] and E[g²] - E[g]². On a
            // flat guide the variance is 0, so the slope is 0 and the offset becomes the window's
            // mean input.
            const float covariance = m[2] - m[0] * m[1];
            const float variance = m[3] - m[0] * m[0];
            f[0] = covariance / (variance + regularisation);
            f[1] = m[1] - f[0] * m[0];
        }
    }
    windowMean(s.fit, s.fitMeans, radius);
}

}  // namespace

void guidedFilter(const cv::Mat& guide, const cv::Mat& input, int radius, float regularisation, int fitShrink,
                  cv::Mat& output, GuidedFilterScratch& s) {
    const cv::Size size = guide.size();
    const cv::Mat* fits = &s.fitMeans;
    if (fitShrink > 1) {
        // The fits vary slowly (they are window averages twice over), so
        // they are taken at a fraction of the size and enlarged.
        const cv::Size small(std::max(1, size.width / fitShrink), std::max(1, size.height / fitShrink));
        ensureImage(s.smallGuide, small, CV_32F);
        ensureImage(s.smallInput, small, CV_32F);
        cv::resize(guide, s.smallGuide, small, 0, 0, cv::INTER_AREA);
        cv::resize(input, s.smallInput, small, 0, 0, cv::INTER_AREA);
        // The radius shrinks with the image but stays at least 1; radius 5 with shrink 8 gives 1.
        fitWindows(s.smallGuide, s.smallInput, std::max(1, radius / fitShrink), regularisation, s);
        ensureImage(s.enlargedFits, size, CV_32FC2);
        cv::resize(s.fitMeans, s.enlargedFits, size, 0, 0, cv::INTER_LINEAR);
        fits = &s.enlargedFits;
    } else {
        fitWindows(guide, input, radius, regularisation, s);
    }
    ensureImage(output, size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        const float* g = guide.ptr<float>(y);
        const float* f = fits->ptr<float>(y);
        float* q = output.ptr<float>(y);
        // Only the guide and the fits are read here, which is why `output` may be the same image
        // as the input.
        for (int x = 0; x < size.width; ++x) q[x] = f[2 * x] * g[x] + f[2 * x + 1];
    }
}

}  // namespace quexal::core::person
