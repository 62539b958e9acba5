/*
 * Copies frames between the host's packed 24-bit buffer and the library's working images,
 * reversing the row order when the geometry's reverseRows is 1. Because the working images are
 * continuous, a plain copy is one block and a reversed copy is one row-by-row pass. Each copy
 * first asserts the image's type, continuity and pixel count, so a mismatched image throws a
 * cv::Exception before any memory is touched. The grayscale and four-channel outputs follow the
 * same row mapping.
 */
#include "core/frame_io.h"

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/pixel_rows.h"
#include "session/geometry.h"

namespace quexal::core {

void flipRows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Starts at the last source row and walks back, so dst's first row is src's last; for example,
    // height 3 writes src rows 2, 1, 0 in that order.
    const uint8_t* srcRow = src + rowBytes * (height - 1);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dst, srcRow, rowBytes);
        dst += rowBytes;
        srcRow -= rowBytes;
    }
}

// The working images are continuous, so a frame and an image have the same
// packed layout and a copy is one block or one flip.
void FrameGeometry::frameToImage(const uint8_t* frame, cv::Mat& image) const {
    CV_Assert(image.type() == CV_8UC3 && image.isContinuous() &&
              image.total() == static_cast<std::size_t>(pixelCount));
    // Only a reverseRows of exactly 1 flips; any other value copies the frame as one block.
    if (reverseRows == 1)
        flipRows(frame, image.data, width, height);
    else
        std::memcpy(image.data, frame, static_cast<std::size_t>(pixelCount) * 3);
}

void FrameGeometry::imageToFrame(const cv::Mat& image, uint8_t* frame) const {
    CV_Assert(image.type() == CV_8UC3 && image.isContinuous() &&
              image.total() == static_cast<std::size_t>(pixelCount));
    if (reverseRows == 1)
        flipRows(image.data, frame, width, height);
    else
        std::memcpy(frame, image.data, static_cast<std::size_t>(pixelCount) * 3);
}

void FrameGeometry::imageToBgraFrame(const cv::Mat& image, const uint8_t* fourthFrom,
                                     uint8_t* frame) const {
    CV_Assert(image.type() == CV_8UC4 && image.isContinuous() &&
              image.total() == static_cast<std::size_t>(pixelCount));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBgraBytes;
    // Output row y reads image row height-1-y when the rows are reversed, and row y otherwise; it
    // takes its fourth bytes from row y of fourthFrom.
    for (int32_t y = 0; y < height; ++y)
        mergeColours(image.ptr(reverseRows == 1 ? height - 1 - y : y), fourthFrom + y * rowBytes,
                     frame + y * rowBytes, width);
}

void FrameGeometry::frameToGray(const uint8_t* frame, cv::Mat& gray) const {
    // Wraps the host buffer without copying it; the conversion reads it in the host's row order,
    // so the flip has to come after.
    const cv::Mat host(height, width, CV_8UC3, const_cast<uint8_t*>(frame));
    cv::cvtColor(host, gray, cv::COLOR_BGR2GRAY);
    if (reverseRows == 1) cv::flip(gray, gray, 0);  // row by row, so in place
}

}  // namespace quexal::core

namespace quexal::core {

void ensureImage(cv::Mat& image, cv::Size size, int type) {
    // create() keeps the storage when size and type already match.
    image.create(size, type);
}

}  // namespace quexal::core
