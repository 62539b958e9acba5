// Background replacement: what replaces the background (a still picture, a
// looping video or the camera's own frame blurred), the segmenter that finds
// the person in each frame, and the composite of the camera over the new
// background.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "background/person/person_segmenter.h"
#include "background/reference_segmenter.h"
#include "background/soft_compositing.h"
#include "session/geometry.h"

namespace quexal::core {

class VideoReader;

// How far the effect has been set up. The C ABI's codes are these in order
// from -1: processing answers them less one until a source is chosen.
enum class BackgroundState {
    NoReference,  // the segmenter is not ready: no snapshot of the empty scene
    NoSource,     // ready, no source yet
    Video,
    Picture,
    Blur,  // the camera's own frame blurred
};

// Which segmenter finds the person (option "segmentation").
enum class Segmentation {
    Reference,  // differences from a snapshot of the empty scene
    Person,     // the neural person segmentation, no snapshot
};

class Background {
public:
    explicit Background(const FrameGeometry& geometry);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Forgets reference and source for a new frame size.
    void reset();
    // Allocates the images at the current size; false when memory is short
    // (nothing is then held).
    bool allocate();
    void release();

    int snapshot(const uint8_t* frame, int32_t width, int32_t height);
    int setVideo(const char* path);
    int setPicture(const uint8_t* data, int32_t width, int32_t height);
    // The camera's frame blurred at `strength` (already checked to be in
    // kMinBlurStrength..kMaxBlurStrength) becomes the background.
    int setBlur(int32_t strength);
    int process(uint8_t* frame, int32_t halo, int32_t haloColor, int32_t cutLine);

    // Option "exposure_compensation".
    void setExposureCompensation(bool on) { reference_.setExposureCompensation(on); }
    // Option "segmentation". A snapshot taken stays for a switch back.
    void setSegmentation(Segmentation segmentation);
    Segmentation segmentation() const {
        return segmenter_ == &person_ ? Segmentation::Person : Segmentation::Reference;
    }
    // Option "async_segmentation".
    void setAsyncSegmentation(bool on) { person_.setAsync(on); }
    // The folder holding QXdata, where the person segmenter's models are.
    void setDataPath(const char* path) { person_.setDataPath(path); }

    BackgroundState state() const;
    // The C ABI's number of the state (-1 no reference ... 2 picture).
    int32_t stateCode() const { return static_cast<int32_t>(state()) - 1; }

    // For the tests: the reference differencing, the background picture,
    // the halo layer and the video reader (null when none plays).
    const ReferenceDifferencing& referenceDifferencing() const { return reference_; }
    const cv::Mat& picture() const { return picture_; }
    const cv::Mat& haloLayer() const { return haloLayer_; }
    const VideoReader* video() const { return video_.get(); }
    const PersonSegmenter& personSegmenter() const { return person_; }
    cv::Size videoSize() const { return videoSize_; }

private:
    enum class Source { None, Video, Picture, Blur };

    bool allocated() const { return !picture_.empty(); }
    // With the person segmenter: the images allocated and the model loaded
    // (a refused load makes the segmenter, and so the state, not ready).
    void preparePerson();
    // This frame, top row first: a view of the host's rows where the
    // composite works in place on them, else the frame copied into image_.
    cv::Mat cameraImage(uint8_t* frame, int32_t halo);
    // The camera composited over `picture` into the host's rows.
    void composite(uint8_t* frame, const cv::Mat& camera, const Matte& matte, int32_t halo, int32_t haloColor);
    // 1, or the result process answers.
    int fetchVideoFrame();
    void stopVideo();

    const FrameGeometry& geometry_;
    ReferenceDifferencing reference_;
    PersonSegmenter person_;
    Segmenter* segmenter_ = &reference_;  // the one that finds the person
    bkg::CameraBlur blur_;
    Source source_ = Source::None;

    // All continuous, top row first, of the frame size.
    cv::Mat image_;                     // the frame being replaced, when copied
    cv::Mat picture_;                   // the replacement
    cv::Mat haloLayer_;                 // 8UC4
    cv::Mat edgeSteps_;                 // a person alpha as edge steps, for the halo
    cv::Mat videoFrame_;                // a video frame of another size, top row first
    std::vector<uint8_t> videoBuffer_;  // the reader's latest frame, reused per frame
    std::unique_ptr<VideoReader> video_;
    cv::Size videoSize_;

    friend struct BackgroundProbe;  // tests that reach a reader's reported size
};

}  // namespace quexal::core
