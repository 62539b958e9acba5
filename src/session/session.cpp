// The session's calls: readiness checks, the hand-over to one effect, and
// the rules that tie effects together, each written here and nowhere else.
#include "session/session.h"

#include <cstring>
#include <utility>

#include "api/session_handle.h"
#include "background/video/video_reader.h"
#include "quexal/quexal.h"

namespace quexal::core {

Session::Session(BufferPolicy policy) : policy_(policy) {}

Session::~Session() {
    releaseBuffers();
}

int Session::setMaskImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                          int32_t magic) {
    if (readiness_ == Readiness::NotReady) return QX_MASK_IMAGE_NOT_READY;
    const int result = face.setPicture(pixels, width, height, kind, magic);
    // A registered picture is what the mask (and nothing else) waits for.
    if (result == QX_DONE) readiness_ = Readiness::MaskReady;
    return result;
}

int Session::testMaskImage(int32_t width, int32_t height, int32_t kind, int32_t magic) {
    return FaceMask::testPicture(width, height, kind, magic);
}

const uint8_t* Session::takeInput(uint8_t* frame) {
    const uint8_t* input = std::exchange(input_, nullptr);
    return input == nullptr ? frame : input;
}

void Session::copyInput(const uint8_t* input, uint8_t* frame) const {
    if (input == frame || !geometry.accepted()) return;
    std::memcpy(frame, input,
                static_cast<std::size_t>(geometry.pixelCount) * bytesPerPixel(pixelFormat_));
}

void Session::inputIntoFrame(uint8_t* frame) {
    copyInput(takeInput(frame), frame);
}

int Session::processMask(uint8_t* frame, int32_t mode) {
    inputIntoFrame(frame);
    if (readiness_ != Readiness::MaskReady || !initialised_) return QX_MASK_NOT_READY;
    return onBgr(frame, QX_MASK_NOT_READY, [&](uint8_t* bgr) { return face.process(bgr, mode); });
}

int Session::getBkgSnapshot(const uint8_t* frame, int32_t width, int32_t height) {
    // Before any successful initialisation there is nothing to compare with.
    if (!initialised_) return QX_SNAPSHOT_REFUSED;
    if (pixelFormat_ == PixelFormat::Bgr) return background.snapshot(frame, width, height);
    // The snapshot must have the session's size, which is the bridge's.
    if (frame == nullptr || width != geometry.width || height != geometry.height)
        return background.snapshot(nullptr, width, height);
    const uint8_t* bgr = bridge_.read(frame, geometry);
    return bgr == nullptr ? QX_SNAPSHOT_REFUSED : background.snapshot(bgr, width, height);
}

int Session::setBkg(const void* source, int32_t type, int32_t width, int32_t height) {
    if (!initialised_) return QX_SET_BKG_REFUSED;
    int result = QX_SET_BKG_REFUSED;
    bool newSource = false;
    switch (type) {
        case QX_BKG_VIDEO: {
            const char* path = static_cast<const char*>(source);
            result = background.setVideo(path);
            newSource = path != nullptr && path[0] != '\0';
            break;
        }
        case QX_BKG_PICTURE:
            result = background.setPicture(static_cast<const uint8_t*>(source), width, height);
            newSource = true;
            break;
        default: return QX_SET_BKG_REFUSED;
    }
    // A new background makes the next mask frame detect the face afresh.
    if (result == QX_DONE && newSource) face.rearmDetection();
    return result;
}

int Session::setBkgBlur(int32_t strength) {
    if (strength < bkg::kMinBlurStrength || strength > bkg::kMaxBlurStrength)
        return QX_BKG_BLUR_OUT_OF_RANGE;
    if (!initialised_) return QX_SET_BKG_REFUSED;
    return background.setBlur(strength);
}

int Session::processBkg(uint8_t* frame, int32_t halo, int32_t haloColor, int32_t cutLine) {
    inputIntoFrame(frame);
    // A failed re-initialisation may have dropped the images under a chosen
    // source; there is no reference to compare with then.
    const BackgroundState state = background.state();
    const bool sourceChosen = state == BackgroundState::Video || state == BackgroundState::Picture ||
                              state == BackgroundState::Blur;
    if (sourceChosen && !initialised_) return QX_BKG_NO_REFERENCE;
    return onBgr(frame, QX_BKG_NO_REFERENCE, [&](uint8_t* bgr) {
        return background.process(bgr, halo, haloColor, cutLine);
    });
}

int Session::processLens(uint8_t* frame, int32_t mode) {
    // The distortions read a separate input straight into their image.
    const uint8_t* input = takeInput(frame);
    const int result = lens.process(frame, input, mode, initialised_, pixelFormat_);
    if (result != QX_DONE) copyInput(input, frame);
    return result;
}

int Session::processFire(uint8_t* frame) {
    inputIntoFrame(frame);
    if (readiness_ == Readiness::NotReady) return QX_FIRE_NOT_READY;
    return fire.process(frame, pixelFormat_);
}

int Session::processColor(uint8_t* frame, int32_t mode) {
    inputIntoFrame(frame);
    if (!initialised_) return QX_COLOR_NOT_READY;
    if (pixelFormat_ == PixelFormat::Bgra && ColourEffect::isTone(mode))
        return colour.processBgra(frame, mode);
    return onBgr(frame, QX_COLOR_NOT_READY,
                 [&](uint8_t* bgr) { return colour.process(bgr, mode); });
}

int Session::setOption(std::string_view name, int32_t value) {
    if (name == "exposure_compensation") background.setExposureCompensation(value != 0);
    if (name == "min_face_permille") face.setMinFacePermille(value);
    if (name == "async_detect") face.setAsyncDetect(value != 0);
    if (name == "async_segmentation") background.setAsyncSegmentation(value != 0);
    if (name == "face_detector") face.setNeural(value == QX_FACE_DETECTOR_NEURAL);
    if (name == "max_faces" && !face.setMaxFaces(value)) return QX_OPTION_OUT_OF_RANGE;
    if (name == "pixel_format")
        pixelFormat_ = value == QX_PIXEL_BGRA ? PixelFormat::Bgra : PixelFormat::Bgr;
    if (name == "segmentation")
        background.setSegmentation(value == QX_SEGMENTATION_PERSON ? Segmentation::Person
                                                                   : Segmentation::Reference);
    return QX_OPTION_SET;
}

// The session of the exports, built when the library is loaded.
Session& theContext() {
    return defaultSession()->session;
}

}  // namespace quexal::core
