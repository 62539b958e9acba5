/*
 * Converts frames between the host's four-byte BGRA pixels and packed three-byte BGR. bgraToBgr
 * drops alpha into the caller's buffer, and bgrToBgra rebuilds four-byte pixels, taking each alpha
 * byte from the original input frame.
 */
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "plugin.h"

namespace quexal::frei0r {

void bgraToBgr(const uint32_t* in, uint8_t* bgr, int pixels) {
    const cv::Mat source(1, pixels, CV_8UC4, const_cast<uint32_t*>(in));
    // Wraps bgr with the exact size and type cvtColor produces, so the conversion writes into the
    // caller's buffer rather than a new allocation.
    cv::Mat packed(1, pixels, CV_8UC3, bgr);
    cv::cvtColor(source, packed, cv::COLOR_BGRA2BGR);
}

void bgrToBgra(const uint8_t* bgr, const uint32_t* in, uint32_t* out, int pixels) {
    const auto* alphaIn = reinterpret_cast<const uint8_t*>(in);
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    for (int i = 0; i < pixels; ++i) {
        bytes[4 * i] = bgr[3 * i];
        bytes[4 * i + 1] = bgr[3 * i + 1];
        bytes[4 * i + 2] = bgr[3 * i + 2];
        bytes[4 * i + 3] = alphaIn[4 * i + 3];
    }
}

}  // namespace quexal::frei0r
