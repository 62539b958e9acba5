// Choosing what replaces the background: a still picture handed over by the
// host, or a video file played by the library.
#include <cstring>
#include <memory>
#include <new>

#include <opencv2/imgproc.hpp>

#include "background/background.h"
#include "background/video/video_reader.h"
#include "quexal/quexal.h"

namespace quexal::core {

// An empty or null path only removes the playing video: the frames that follow are
// composited over its last frame.
int Background::setVideo(const char* path) {
    preparePerson();
    if (state() == BackgroundState::NoReference) return QX_SET_BKG_REFUSED;
    stopVideo();
    if (path == nullptr || path[0] == '\0') return QX_DONE;

    // The reader is kept even when it fails to open: compositing then finds
    // no frame and leaves the host's frames alone until another source is set.
    video_ = std::make_unique<VideoReader>();
    if (video_->open(path) != 1) return QX_SET_BKG_REFUSED;
    videoSize_ = {video_->width(), video_->height()};
    if (videoSize_.width <= 0 || videoSize_.height <= 0) return QX_SET_BKG_REFUSED;

    source_ = Source::Video;
    return QX_DONE;
}

// The picture is stretched to the frame without keeping its aspect ratio,
// and never row-reversed: its first row is the top of the background.
int Background::setPicture(const uint8_t* data, int32_t width, int32_t height) {
    preparePerson();
    if (state() == BackgroundState::NoReference || !allocated()) return QX_SET_BKG_REFUSED;
    if (data == nullptr || width <= 0 || height <= 0) return QX_SET_BKG_REFUSED;

    if (width == geometry_.width && height == geometry_.height) {
        std::memcpy(picture_.data, data, static_cast<std::size_t>(geometry_.pixelCount) * 3);
    } else {
        const cv::Mat source(height, width, CV_8UC3, const_cast<uint8_t*>(data));
        cv::resize(source, picture_, picture_.size(), 0, 0, cv::INTER_AREA);
    }

    source_ = Source::Picture;
    return QX_DONE;
}

// Replaces a picture or stops a video; a later picture or video replaces
// the blur in turn.
int Background::setBlur(int32_t strength) {
    preparePerson();
    if (state() == BackgroundState::NoReference || !allocated()) return QX_SET_BKG_REFUSED;
    stopVideo();
    blur_.setStrength(strength);
    source_ = Source::Blur;
    return QX_DONE;
}

// Brings the reader's latest frame into picture, top row first and
// stretched bilinearly to the frame size. Answers 1, -1 when the reader has
// no full frame to give, or 0 when the stretch could not be made.
int Background::fetchVideoFrame() {
    const int32_t size = video_->grabFrame(videoBuffer_);
    const std::size_t expected = videoSize_.area() * std::size_t{3};
    if (size <= 0 || videoSize_.width <= 0 || videoSize_.height <= 0 ||
        videoBuffer_.size() < expected)
        return QX_BKG_NO_SOURCE;

    // Video frames arrive bottom row first.
    const cv::Mat frame(videoSize_, CV_8UC3, videoBuffer_.data());
    if (videoSize_ == geometry_.size()) {
        cv::flip(frame, picture_, 0);
        return 1;
    }
    try {
        cv::flip(frame, videoFrame_, 0);
        cv::resize(videoFrame_, picture_, picture_.size(), 0, 0, cv::INTER_LINEAR);
    } catch (const std::bad_alloc&) {
        return QX_BKG_LITTLE_BACKGROUND;
    } catch (const cv::Exception&) {
        return QX_BKG_LITTLE_BACKGROUND;
    }
    return 1;
}

}  // namespace quexal::core
