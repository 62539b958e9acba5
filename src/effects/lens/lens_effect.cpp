#include "effects/lens/lens_effect.h"

#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

#include "effects/lens/lens.h"
#include "quexal/quexal.h"

namespace quexal::core {

static_assert(kLensSwirl == QX_LENS_SWIRL && kLensMirror == QX_LENS_MIRROR &&
              kLensFunnel == QX_LENS_FUNNEL && kLensBulge == QX_LENS_BULGE &&
              kLensMagnify == QX_LENS_MAGNIFY && kLensStretch == QX_LENS_STRETCH &&
              kLensPinch == QX_LENS_PINCH);

void LensEffect::release() {
    swirlMap_ = {};
    remap_ = {};
    copy_ = {};
    image_.release();
}

// Builds what `newMode` needs for the current size. The new tables are
// built aside and swapped in only when every allocation succeeded, so a
// failure leaves the old tables and the state as they were and the next call
// tries again.
bool LensEffect::buildTables(int32_t newMode) {
    try {
        if (newMode == kLensSwirl) {
            SwirlMap swirl = buildSwirlMap(geometry_.width, geometry_.height, geometry_.rowOrder());
            std::vector<uint8_t> frameCopy(static_cast<std::size_t>(geometry_.pixelCount) *
                                           kBgraBytes);
            swirlSize_ = swirl.size;
            swirlMap_ = std::move(swirl.offsets);
            copy_ = std::move(frameCopy);
            remap_ = {};
        } else if (newMode >= kLensFirstDistortion) {
            // The distortion reads the untouched frame and writes the
            // working image, so it needs no copy of its own.
            remap_ =
                buildLensRemap(geometry_.width, geometry_.height, newMode, geometry_.rowOrder());
            copy_ = {};
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    tablesMode_ = newMode;
    state_ = LensState::Built;
    return true;
}

int LensEffect::process(uint8_t* frame, const uint8_t* input, int32_t newMode, bool initialised,
                        PixelFormat format) {
    if (state_ == LensState::NoSize) return QX_LENS_NOT_READY;
    if (newMode < kLensSwirl || newMode > kLensLastDistortion) return QX_LENS_BAD_MODE;
    const bool distortion = newMode >= kLensFirstDistortion;
    // (The 3x3 blur works on each channel alone, so four channels give the
    // first three bytes the three-channel image gives.)
    // The distortions blur through a working image, which a failed
    // initialisation leaves absent.
    if (distortion && !initialised) return QX_LENS_NOT_READY;
    if (!builtFor(newMode) && !buildTables(newMode)) return QX_LENS_NOT_READY;
    if (distortion) {
        try {
            ensureImage(image_, geometry_.size(),
                        format == PixelFormat::Bgra ? CV_8UC4 : CV_8UC3);
        } catch (...) {
            return QX_LENS_NOT_READY;
        }
    }

    const int32_t width = geometry_.width, height = geometry_.height;
    const int bytes = bytesPerPixel(format);
    const std::size_t frameBytes = static_cast<std::size_t>(geometry_.pixelCount) * bytes;
    if (newMode == kLensSwirl) {
        // The swirl reads the frame as it came in: a separate input is that.
        const uint8_t* original = input;
        if (input == frame) {
            std::memcpy(copy_.data(), frame, frameBytes);
            original = copy_.data();
        } else {
            std::memcpy(frame, input, frameBytes);
        }
        applySwirl(frame, original, width, height, swirlMap_.data(), swirlSize_,
                   geometry_.rowOrder(), bytes);
    } else if (newMode == kLensMirror) {
        if (input != frame) std::memcpy(frame, input, frameBytes);
        mirrorLeftHalf(frame, width, height, bytes);
    } else {
        // Same as remapping the frame in place, copying it into the working
        // image and blurring there, with two frame copies fewer; the frame is
        // written only once the blur has succeeded.
        applyLensRemap(input, remap_.data(), width, height, image_.data,
                       geometry_.reverseRows == 1, bytes);
        cv::GaussianBlur(image_, image_, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
        if (format == PixelFormat::Bgra)
            geometry_.imageToBgraFrame(image_, input, frame);
        else
            geometry_.imageToFrame(image_, frame);
    }
    return QX_DONE;
}

}  // namespace quexal::core
