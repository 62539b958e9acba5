/*
 * Converts OBS async video frames to and from one contiguous, top-row-first BGRA buffer and writes
 * the result back into the frame's own planes. supported() is the gate, takenInPlace() picks BGRA
 * or BGRX frames whose plane already has that layout, toBgra() decodes the camera formats with
 * OpenCV's converters and undoes a bottom-up row order, and fromBgra() encodes back. YUY2 is
 * encoded by hand through the BT.601 helpers below, because OpenCV has no BGRA-to-YUY2 conversion;
 * NV12 and I420 share one I420 pass through the caller's scratch buffer.
 */
#include "frame_formats.h"

#include <obs.h>

#include <cstring>

#include <opencv2/imgproc.hpp>


namespace quexal::obs {
namespace {

// Wraps one plane without copying, with linesize as the row step, so padded rows are skipped and
// anything written into the result lands in the frame itself.
cv::Mat plane(const obs_source_frame& frame, int index, int rows, int cols, int type) {
    return cv::Mat(rows, cols, type, frame.data[index], frame.linesize[index]);
}

// The frame's planes as one contiguous I420 picture (Y, then U, then V).
void gatherI420(const obs_source_frame& frame, cv::Mat& i420) {
    // The contiguous layout is h rows of Y, then a w/2 by h/2 U block, then V. For 320x240 that is
    // 360 rows: U starts at row 240 and takes 19200 bytes, and V follows it. Chroma rows are
    // copied one by one because their linesize may exceed w/2.
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    i420.create(h * 3 / 2, w, CV_8UC1);
    plane(frame, 0, h, w, CV_8UC1).copyTo(i420.rowRange(0, h));
    uint8_t* u = i420.ptr(h);
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y) {
        std::memcpy(u + y * (w / 2), frame.data[1] + y * frame.linesize[1], w / 2);
        std::memcpy(v + y * (w / 2), frame.data[2] + y * frame.linesize[2], w / 2);
    }
}

// BT.601 limited range, the inverse of OpenCV's YUV2BGR conversions.
inline uint8_t lumaOf(int b, int g, int r) {
    // Fixed-point coefficients scaled by 256, with +128 for rounding. White (255,255,255) gives
    // (220*255+128)>>8 = 219, plus 16 = 235, and black gives 16. With equal r, g and b the two
    // chroma helpers give 128.
    return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline uint8_t blueDiff(int b, int g, int r) {
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t redDiff(int b, int g, int r) {
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

}  // namespace

// Both dimensions must be non-zero, and the three YUV formats also need an even width and height
// because their chroma is stored at half size. For example, a 321x240 NV12 frame is refused.
bool supported(const obs_source_frame& frame) {
    const bool evenSize = frame.width % 2 == 0 && frame.height % 2 == 0;
    switch (frame.format) {
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX: return frame.width > 0 && frame.height > 0;
        case VIDEO_FORMAT_NV12:
        case VIDEO_FORMAT_I420:
        case VIDEO_FORMAT_YUY2: return frame.width > 0 && frame.height > 0 && evenSize;
        default: return false;
    }
}

// Only then is the plane byte for byte what toBgra would build: top row first and exactly width*4
// bytes per row (1280 for a 320-wide frame).
bool takenInPlace(const obs_source_frame& frame) {
    return (frame.format == VIDEO_FORMAT_BGRA || frame.format == VIDEO_FORMAT_BGRX) &&
           !frame.flip && frame.linesize[0] == frame.width * 4;
}

// bgra is resized to width*height*4, and out wraps it. Because out already has the destination
// size and type, OpenCV's converters write straight into bgra instead of allocating.
void toBgra(const obs_source_frame& frame, std::vector<uint8_t>& bgra) {
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    bgra.resize(static_cast<std::size_t>(w) * h * 4);
    cv::Mat out(h, w, CV_8UC4, bgra.data());
    switch (frame.format) {
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX: plane(frame, 0, h, w, CV_8UC4).copyTo(out); break;
        case VIDEO_FORMAT_NV12:
            // The NV12 chroma plane is read as h/2 by w/2 two-channel pixels, one interleaved U,V
            // pair each.
            cv::cvtColorTwoPlane(plane(frame, 0, h, w, CV_8UC1),
                                 plane(frame, 1, h / 2, w / 2, CV_8UC2), out,
                                 cv::COLOR_YUV2BGRA_NV12);
            break;
        // The I420 planes may each be padded, so they are first gathered into the single-buffer
        // layout that OpenCV's I420 converter expects.
        case VIDEO_FORMAT_I420: {
            cv::Mat i420;
            gatherI420(frame, i420);
            cv::cvtColor(i420, out, cv::COLOR_YUV2BGRA_I420);
            break;
        }
        case VIDEO_FORMAT_YUY2:
            cv::cvtColor(plane(frame, 0, h, w, CV_8UC2), out, cv::COLOR_YUV2BGRA_YUY2);
            break;
        default: break;
    }
    // A frame stored bottom row first reaches the library top row first.
    if (frame.flip) cv::flip(out, out, 0);
}

void fromBgra(const std::vector<uint8_t>& bgra, obs_source_frame& frame,
              std::vector<uint8_t>& scratch) {
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    const cv::Mat in(h, w, CV_8UC4, const_cast<uint8_t*>(bgra.data()));
    switch (frame.format) {
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX:
            // A bottom-up frame is flipped while it is copied, so it goes back to its own row
            // order. The alpha bytes from bgra go with it.
            if (frame.flip)
                cv::flip(in, plane(frame, 0, h, w, CV_8UC4), 0);
            else
                in.copyTo(plane(frame, 0, h, w, CV_8UC4));
            break;
        case VIDEO_FORMAT_NV12:
        case VIDEO_FORMAT_I420: {
            // NV12 and I420 are both encoded to I420 in scratch first, then split: I420 takes U
            // and V as separate planes, and NV12 interleaves them below.
            scratch.resize(static_cast<std::size_t>(w) * h * 3 / 2);
            cv::Mat i420(h * 3 / 2, w, CV_8UC1, scratch.data());
            cv::cvtColor(in, i420, cv::COLOR_BGRA2YUV_I420);
            i420.rowRange(0, h).copyTo(plane(frame, 0, h, w, CV_8UC1));
            const uint8_t* u = i420.ptr(h);
            const uint8_t* v = u + (w / 2) * (h / 2);
            for (int y = 0; y < h / 2; ++y) {
                if (frame.format == VIDEO_FORMAT_I420) {
                    std::memcpy(frame.data[1] + y * frame.linesize[1], u + y * (w / 2), w / 2);
                    std::memcpy(frame.data[2] + y * frame.linesize[2], v + y * (w / 2), w / 2);
                } else {
                    // NV12 stores each chroma sample as a U byte followed by its V byte, so column
                    // x goes to bytes 2x and 2x+1.
                    uint8_t* uv = frame.data[1] + y * frame.linesize[1];
                    for (int x = 0; x < w / 2; ++x) {
                        uv[2 * x] = u[y * (w / 2) + x];
                        uv[2 * x + 1] = v[y * (w / 2) + x];
                    }
                }
            }
            break;
        }
        case VIDEO_FORMAT_YUY2:
            // Each pair of BGRA pixels (8 bytes) becomes Y0 U Y1 V. Each pixel keeps its own luma,
            // and the chroma comes from the rounded mean of the pair; for example, blues of 100
            // and 101 give (201+1)/2 = 101. The condition x+1 < w never reads past the row, and
            // supported() already requires an even width.
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = in.ptr(y);
                uint8_t* row = frame.data[0] + y * frame.linesize[0];
                for (int x = 0; x + 1 < w; x += 2, p += 8) {
                    const int b = (p[0] + p[4] + 1) / 2, g = (p[1] + p[5] + 1) / 2,
                              r = (p[2] + p[6] + 1) / 2;
                    row[2 * x] = lumaOf(p[0], p[1], p[2]);
                    row[2 * x + 1] = blueDiff(b, g, r);
                    row[2 * x + 2] = lumaOf(p[4], p[5], p[6]);
                    row[2 * x + 3] = redDiff(b, g, r);
                }
            }
            break;
        default: break;
    }
}

}  // namespace quexal::obs
