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
    : geometry_(geometry), reference_(geometry) {}

Background::~Background() {
    release();
}

BackgroundState Background::state() const {
    if (!segmenter_->ready()) return BackgroundState::NoReference;
    switch (source_) {
        case Source::Video: return BackgroundState::Video;
        case Source::Picture: return BackgroundState::Picture;
        case Source::None: break;
    }
    return BackgroundState::NoSource;
}

void Background::reset() {
    stopVideo();
    reference_.reset();
    source_ = Source::None;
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

// Segments the frame, brings the video's frame in, then composites row by
// row straight into the host's rows.
int Background::process(uint8_t* frame, int32_t halo, int32_t haloColor, int32_t cutLine) {
    const BackgroundState now = state();
    if (now != BackgroundState::Video && now != BackgroundState::Picture) return stateCode() - 1;

    geometry_.frameToImage(frame, image_);
    const Matte matte = segmenter_->segment(image_, cutLine);

    if (halo) haloLayer_.setTo(0);
    if (now == BackgroundState::Video && video_) {
        const int fetched = fetchVideoFrame();
        if (fetched != 1) return fetched;
    }
    // With a still picture, or a video source whose reader was removed,
    // `picture` already holds the background.

    // Row by row straight into the host's rows: the background, the camera
    // through the matte, then the halo.
    const int32_t pixels = geometry_.pixelCount;
    const int32_t width = geometry_.width;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const bkg::HaloColour colour = bkg::haloColourFrom(static_cast<uint32_t>(haloColor));
    for (int y = 0; y < geometry_.height; ++y) {
        const int hostRow = geometry_.reverseRows ? geometry_.height - 1 - y : y;
        uint8_t* out = frame + hostRow * rowBytes;
        std::memcpy(out, picture_.ptr<uint8_t>(y), rowBytes);
        bkg::compositeMatte(matte.values.ptr<uint8_t>(y), image_.ptr<uint8_t>(y), out, width,
                            halo != 0, colour, haloLayer_.ptr<uint8_t>(y));
        if (halo) bkg::blendRgba(haloLayer_.ptr<uint8_t>(y), out, width, 1);
    }
    return bkg::enoughBackground(matte.backgroundArea, pixels) ? QX_DONE : QX_BKG_LITTLE_BACKGROUND;
}

}  // namespace quexal::core
