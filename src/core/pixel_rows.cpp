// BGRA <-> packed BGR, a vector at a time (OpenCV's universal intrinsics).
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

#include "core/pixel_rows.h"

namespace quexal::core {

// The vector loop converts whole vectors of kLanes pixels and the scalar loop picks up at i for
// the rest: with 16 lanes, 40 pixels take two vector steps and 8 scalar ones.
void bgraToBgr(const uint8_t* bytes, uint8_t* bgr, int pixels) {
    int i = 0;
#if CV_SIMD
    constexpr int kLanes = cv::v_uint8::nlanes;
    for (; i + kLanes <= pixels; i += kLanes) {
        cv::v_uint8 b, g, r, a;
        // Splits 4 * kLanes bytes into one vector per channel; the fourth vector is dropped by the
        // store.
        cv::v_load_deinterleave(bytes + 4 * i, b, g, r, a);
        cv::v_store_interleave(bgr + 3 * i, b, g, r);
    }
#endif
    for (; i < pixels; ++i) {
        bgr[3 * i] = bytes[4 * i];
        bgr[3 * i + 1] = bytes[4 * i + 1];
        bgr[3 * i + 2] = bytes[4 * i + 2];
    }
}

void bgrToBgra(const uint8_t* bgr, const uint8_t* alphaIn, uint8_t* bytes, int pixels) {
    int i = 0;
#if CV_SIMD
    constexpr int kLanes = cv::v_uint8::nlanes;
    for (; i + kLanes <= pixels; i += kLanes) {
        cv::v_uint8 b, g, r, b0, g0, r0, a;
        cv::v_load_deinterleave(bgr + 3 * i, b, g, r);
        // Only a is kept from this load. Each block's fourth bytes are loaded before that block is
        // stored, so alphaIn may be the output.
        cv::v_load_deinterleave(alphaIn + 4 * i, b0, g0, r0, a);
        cv::v_store_interleave(bytes + 4 * i, b, g, r, a);
    }
#endif
    for (; i < pixels; ++i) {
        bytes[4 * i] = bgr[3 * i];
        bytes[4 * i + 1] = bgr[3 * i + 1];
        bytes[4 * i + 2] = bgr[3 * i + 2];
        bytes[4 * i + 3] = alphaIn[4 * i + 3];
    }
}

void mergeColours(const uint8_t* colours, const uint8_t* fourthFrom, uint8_t* out, int count) {
    constexpr uint32_t kColours = 0x00FFFFFF;  // the first three bytes, little-endian
    for (int i = 0; i < count; ++i) {
        uint32_t colour, fourth;
        std::memcpy(&colour, colours + 4 * i, 4);
        std::memcpy(&fourth, fourthFrom + 4 * i, 4);
        // Colour bytes 10, 20, 30, 40 with fourth bytes 1, 2, 3, 4 give 10, 20, 30, 4.
        const uint32_t pixel = (fourth & ~kColours) | (colour & kColours);
        std::memcpy(out + 4 * i, &pixel, 4);
    }
}

}  // namespace quexal::core
