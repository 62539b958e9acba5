// The face mask's driver: finds the face with a detector (on the stream's
// thread or a worker's), follows it with the tracker between detections,
// and hands each frame's face to the painter. With the neural detector the
// faces are found and followed by NeuralFaces instead, and the painter
// places the picture on their landmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "mask/cascade_detector.h"
#include "mask/detection_worker.h"
#include "mask/face_record.h"
#include "mask/face_tracker.h"
#include "mask/mask_painter.h"
#include "mask/neural/neural_faces.h"
#include "session/geometry.h"

namespace quexal::core {

class FaceMask {
public:
    explicit FaceMask(const FrameGeometry& geometry)
        : geometry_(geometry), cascades_(geometry), tracker_(geometry) {}

    // Forgets detection and tracking for a new frame size; the picture stays.
    void reset();
    bool allocate();  // false when memory is short (nothing is then held)
    void release();

    // The cascades the default detector (and a worker) search with; false,
    // with none held, when either file does not load.
    bool loadCascades(const std::string& facePath, const std::string& eyePath);

    // Registration: a copy of the host's picture (see quexal.h); a new
    // picture makes the next frame detect the face afresh.
    int setPicture(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                   int32_t magic);
    static int testPicture(int32_t width, int32_t height, int32_t kind, int32_t magic) {
        return MaskPainter::testPicture(width, height, kind, magic);
    }
    bool holdsPicture() const { return painter_.holdsPicture(); }

    // The next frame detects the face afresh instead of tracking it.
    void rearmDetection();
    bool detectionPending() const { return redetect_; }

    // Options. Detection on a worker thread (frames never wait for it) or on
    // the stream's own thread (the default).
    void setAsyncDetect(bool on);
    void setMinFacePermille(int32_t permille) { cascades_.setMinFacePermille(permille); }
    // The cascades (false, the default) or the neural detector and landmarks.
    void setNeural(bool on);
    bool neural() const { return neural_ != nullptr; }
    // Faces drawn on: 1..8 with the neural detector; the cascades follow
    // one, so anything else is refused (false) while they are in use, and a
    // switch to them sets 1.
    bool setMaxFaces(int32_t faces);
    // The folder holding QXdata, where the neural models are.
    void setDataPath(const std::string& path);

    int process(uint8_t* frame, int32_t mode);

    // One detection on `frame` into the held face record, as a frame with no
    // track does; the stage reached.
    DetectStage detect(const uint8_t* frame) { return detector_->detect(frame, face_); }
    // One tracker step on `frame` from the held face record; true while the
    // track holds and no detection is pending (a loss asks for one).
    bool track(const uint8_t* frame);
    // Takes `face` as a detection with both eyes: the tracker seeds from it
    // on the next frame, with no smoothing history.
    void adoptFace(const FaceRecord& face);

    const FaceRecord& face() const { return face_; }
    // The neural pipeline while it is in use, else null.
    const NeuralFaces* neuralFaces() const { return neural_.get(); }
    // The parts, for tests and benchmarks.
    CascadeDetector& cascades() { return cascades_; }
    const CascadeDetector& cascades() const { return cascades_; }
    FaceTracker& tracker() { return tracker_; }
    const FaceTracker& tracker() const { return tracker_; }
    MaskPainter& painter() { return painter_; }
    const MaskPainter& painter() const { return painter_; }
    const cv::Mat& workingImage() const { return frameImage_; }

private:
    bool adoptWorkerDetection(const uint8_t* frame);
    int processNeural(uint8_t* frame, int32_t mode);
    void startTrackFromDetection();

    const FrameGeometry& geometry_;
    CascadeDetector cascades_;
    FaceDetector* detector_ = &cascades_;      // the detector frames use
    std::unique_ptr<DetectionWorker> worker_;  // set while detection is asynchronous
    FaceTracker tracker_;
    MaskPainter painter_;
    FaceRecord face_;
    bool redetect_ = false;  // the next frame detects instead of tracking
    cv::Mat frameImage_;     // a bottom-first frame, turned top first

    // The neural path, while chosen; its settings outlive it.
    std::unique_ptr<NeuralFaces> neural_;
    std::string dataPath_;
    int32_t maxFaces_ = 1;
    bool asyncDetect_ = false;
};

}  // namespace quexal::core
