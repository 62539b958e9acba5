#include "background/person/guided_filter.h"

#include <opencv2/imgproc.hpp>

#include "session/geometry.h"

namespace quexal::core::person {
namespace {

void windowMean(const cv::Mat& source, cv::Mat& mean, int radius) {
    cv::boxFilter(source, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
                  true, cv::BORDER_REPLICATE);
}

}  // namespace

void guidedFilter(const cv::Mat& guide, const cv::Mat& input, int radius, float regularisation,
                  cv::Mat& output, GuidedFilterScratch& s) {
    const cv::Size size = guide.size();
    for (cv::Mat* m : {&s.meanGuide, &s.meanInput, &s.meanProduct, &s.meanSquare, &s.slope, &s.offset})
        ensureImage(*m, size, CV_32F);

    // Products first (into the slope and offset images, free until below).
    for (int y = 0; y < size.height; ++y) {
        const float* g = guide.ptr<float>(y);
        const float* p = input.ptr<float>(y);
        float* gp = s.slope.ptr<float>(y);
        float* gg = s.offset.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) gp[x] = g[x] * p[x], gg[x] = g[x] * g[x];
    }
    windowMean(guide, s.meanGuide, radius);
    windowMean(input, s.meanInput, radius);
    windowMean(s.slope, s.meanProduct, radius);
    windowMean(s.offset, s.meanSquare, radius);

    // The per-window linear fit.
    for (int y = 0; y < size.height; ++y) {
        const float* mg = s.meanGuide.ptr<float>(y);
        const float* mp = s.meanInput.ptr<float>(y);
        const float* mgp = s.meanProduct.ptr<float>(y);
        const float* mgg = s.meanSquare.ptr<float>(y);
        float* a = s.slope.ptr<float>(y);
        float* b = s.offset.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            const float covariance = mgp[x] - mg[x] * mp[x];
            const float variance = mgg[x] - mg[x] * mg[x];
            a[x] = covariance / (variance + regularisation);
            b[x] = mp[x] - a[x] * mg[x];
        }
    }
    // Each pixel lies in many windows: average their fits.
    windowMean(s.slope, s.meanProduct, radius);
    windowMean(s.offset, s.meanSquare, radius);
    ensureImage(output, size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        const float* g = guide.ptr<float>(y);
        const float* a = s.meanProduct.ptr<float>(y);
        const float* b = s.meanSquare.ptr<float>(y);
        float* q = output.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) q[x] = a[x] * g[x] + b[x];
    }
}

}  // namespace quexal::core::person
