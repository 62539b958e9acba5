// Background replacement of one frame, the effect's images and lifetime,
// and the snapshot of the empty scene.
#include <cstring>
#include <new>

#include "background/background.h"

#include "background/compositing.h"
#include "background/video/video_reader.h"
#include "quexal/quexal.h"

namespace quexal::core {

Background::Background(const FrameGeometry& geometry)
    : geometry_(geometry), reference_(geometry), person_(geometry) {}

Background::~Background() {
    release();
}

BackgroundState Background::state() const {
    if (!segmenter_->ready()) return BackgroundState::NoReference;
    switch (source_) {
        case Source::Video: return BackgroundState::Video;
        case Source::Picture: return BackgroundState::Picture;
        case Source::Blur: return BackgroundState::Blur;
        case Source::None: break;
    }
    return BackgroundState::NoSource;
}

void Background::reset() {
    stopVideo();
    reference_.reset();
    person_.reset();
    source_ = Source::None;
}

void Background::setSegmentation(Segmentation segmentation) {
    Segmenter* const chosen = segmentation == Segmentation::Person ? static_cast<Segmenter*>(&person_)
                                                                   : &reference_;
    if (chosen == segmenter_) return;
    segmenter_ = chosen;
    // What the person segmenter steadied belongs to frames before the switch.
    person_.reset();
}

void Background::preparePerson() {
    if (segmenter_ != &person_) return;
    if (!allocated() && !allocate()) return;
    person_.loadModel();
}

bool Background::allocate() {
    try {
        const cv::Size full = geometry_.size();
        ensureImage(image_, full, CV_8UC3);
        ensureImage(picture_, full, CV_8UC3);
        ensureImage(haloLayer_, full, CV_8UC4);
        if (!reference_.allocate()) throw std::bad_alloc();
        return true;
    } catch (...) {
        release();
        return false;
    }
}

void Background::release() {
    stopVideo();
    for (cv::Mat* m : {&image_, &picture_, &haloLayer_, &videoFrame_}) m->release();
    reference_.release();
    person_.release();
    blur_.release();
    edgeSteps_.release();
    videoBuffer_ = {};
}

void Background::stopVideo() {
    if (!video_) return;
    video_->close();
    video_.reset();
}

// A chosen source stays chosen when the reference is renewed; a frame of
// another size drops the reference and, with it, the source (kept on
// purpose: hosts see the state go back to "no reference").
int Background::snapshot(const uint8_t* frame, int32_t width, int32_t height) {
    if (width != geometry_.width || height != geometry_.height) {
        reference_.dropReference();
        source_ = Source::None;
        return QX_SNAPSHOT_REFUSED;
    }
    if (frame == nullptr) return QX_SNAPSHOT_REFUSED;
    if (!allocate()) return QX_SNAPSHOT_REFUSED;

    geometry_.frameToImage(frame, image_);
    reference_.takeReference(image_);
    return QX_DONE;
}

// Segments the frame, brings the new background in (the video's frame or
// the blurred camera), then composites.
int Background::process(uint8_t* frame, int32_t halo, int32_t haloColor, int32_t cutLine) {
    preparePerson();
    const BackgroundState now = state();
    if (now == BackgroundState::NoReference || now == BackgroundState::NoSource) return stateCode() - 1;

    const cv::Mat camera = cameraImage(frame, halo);
    const Matte matte = segmenter_->segment(camera, cutLine);
    // A segmenter that could not allocate its matte leaves the frame alone.
    if (matte.values.size() != camera.size()) return QX_BKG_NO_REFERENCE;

    if (halo) haloLayer_.setTo(0);
    if (now == BackgroundState::Video && video_) {
        const int fetched = fetchVideoFrame();
        if (fetched != 1) return fetched;
    }
    // The blur leaves the person out by the matte of this very frame.
    if (now == BackgroundState::Blur)
        blur_.render(camera, matte.values, matte.scale == MatteScale::PersonAlpha, picture_);
    // With a still picture, or a video source whose reader was removed,
    // `picture` already holds the background.

    composite(frame, camera, matte, halo, haloColor);
    return bkg::enoughBackground(matte.backgroundArea, geometry_.pixelCount) ? QX_DONE
                                                                            : QX_BKG_LITTLE_BACKGROUND;
}

// Only the person's soft alpha without a halo is composited in place on
// the host's rows; the other composites write the background there first
// and read the camera from a copy. A frame whose rows come top first is
// then segmented where it lies.
cv::Mat Background::cameraImage(uint8_t* frame, int32_t halo) {
    if (segmenter_ == &person_ && !halo && !geometry_.reverseRows)
        return cv::Mat(geometry_.height, geometry_.width, CV_8UC3, frame);
    geometry_.frameToImage(frame, image_);
    return image_;
}

// Row by row straight into the host's rows: the background, the camera
// through the matte, then the halo. A person alpha is blended as it is, or
// with a halo read as edge steps.
void Background::composite(uint8_t* frame, const cv::Mat& camera, const Matte& matte, int32_t halo,
                           int32_t haloColor) {
    const int32_t width = geometry_.width;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const bkg::HaloColour colour = bkg::haloColourFrom(static_cast<uint32_t>(haloColor));
    const bool soft = matte.scale == MatteScale::PersonAlpha;
    if (soft && halo) ensureImage(edgeSteps_, {width, 1}, CV_8UC1);
    for (int y = 0; y < geometry_.height; ++y) {
        const int hostRow = geometry_.reverseRows ? geometry_.height - 1 - y : y;
        uint8_t* out = frame + hostRow * rowBytes;
        const uint8_t* values = matte.values.ptr<uint8_t>(y);
        if (soft && !halo) {
            // The host's row still holds this frame.
            bkg::compositeAlphaInPlace(values, picture_.ptr<uint8_t>(y), out, width);
            continue;
        }
        std::memcpy(out, picture_.ptr<uint8_t>(y), rowBytes);
        if (soft) {
            bkg::alphaToEdgeSteps(values, edgeSteps_.ptr<uint8_t>(), width);
            values = edgeSteps_.ptr<uint8_t>();
        }
        bkg::compositeMatte(values, camera.ptr<uint8_t>(y), out, width, halo != 0, colour,
                            haloLayer_.ptr<uint8_t>(y));
        if (halo) bkg::blendRgba(haloLayer_.ptr<uint8_t>(y), out, width, 1);
    }
}

}  // namespace quexal::core
