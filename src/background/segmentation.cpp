// The pieces of the reference differencing that work on plain images: the
// outlines of the large blobs, the barrier, the fill of the background from
// the top corners and the blurred matte.
#include "background/segmentation.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace quexal::core::bkg {

int chainLength(const std::vector<cv::Point>& outline) {
    const std::size_t n = outline.size();
    if (n < 2) return 0;
    int steps = 0;
    cv::Point previous = outline[n - 1];
    for (const cv::Point& p : outline) {
        steps += std::max(std::abs(p.x - previous.x), std::abs(p.y - previous.y));
        previous = p;
    }
    return steps;
}

bool isLargeOutline(const std::vector<cv::Point>& outline) {
    return chainLength(outline) >= kMinChainLength &&
           cv::arcLength(outline, true) > kMinOutlinePerimeter;
}

// The outlines are traced with the simple chain approximation (end points of
// straight runs): their perimeter and their drawing at thickness 3 are then
// those of the approximated chains, which an outline through every chain
// point does not always reproduce pixel for pixel.
void drawLargeOutlines(cv::Mat& blobs, cv::Mat& canvas) {
    blobs.row(0).setTo(0);
    blobs.row(blobs.rows - 1).setTo(0);
    blobs.col(0).setTo(0);
    blobs.col(blobs.cols - 1).setTo(0);

    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(blobs, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    canvas.setTo(255);
    for (int i = 0; i < static_cast<int>(outlines.size()); ++i)
        if (isLargeOutline(outlines[i]))
            cv::drawContours(canvas, outlines, i, cv::Scalar(0), kOutlineThickness, cv::LINE_8);
}

std::optional<int> barrierRow(int32_t cutLine, int32_t frameHeight, int32_t reverseRows) {
    if (cutLine == 0) return std::nullopt;
    const int64_t percent = reverseRows ? 100 - static_cast<int64_t>(cutLine) : cutLine;
    const int64_t product = static_cast<int64_t>(frameHeight) * percent;
    const double row = static_cast<double>(product) / 100.0;
    // A line of thickness 2 this far outside the frame draws nothing, so
    // clamping here changes no pixel and keeps the drawing arithmetic small.
    const double margin = 4.0 * kBarrierThickness;
    return static_cast<int>(std::clamp(row, -margin, frameHeight + margin));
}

void drawBarrier(cv::Mat& canvas, int row) {
    cv::line(canvas, cv::Point(0, row), cv::Point(canvas.cols - 1, row), cv::Scalar(0),
             kBarrierThickness, cv::LINE_8, 0);
}

double fillFromTopCorners(cv::Mat& canvas) {
    const cv::Scalar filled(kFilledBackground), exact(0);
    cv::Rect bounds;
    double area = cv::floodFill(canvas, cv::Point(0, 0), filled, &bounds, exact, exact, 8);
    if (bounds.width < canvas.cols - 1)
        area +=
            cv::floodFill(canvas, cv::Point(canvas.cols - 1, 0), filled, &bounds, exact, exact, 8);
    return area;
}

void makeMatte(cv::Mat& canvas) {
    cv::threshold(canvas, canvas, kFilledBackground, 0, cv::THRESH_TOZERO_INV);
    cv::blur(canvas, canvas, cv::Size(kMatteBlurSize, kMatteBlurSize), cv::Point(-1, -1),
             cv::BORDER_REPLICATE);
}

}  // namespace quexal::core::bkg
