// The per-frame face mask: find or follow the face, then let the painter
// place, steady and draw the overlay (or obscure the band across the eyes)
// in the working frame.
#include "mask/face_mask.h"
#include "quexal/quexal.h"

namespace quexal::core {

bool FaceMask::track(const uint8_t* frame) {
    const bool held = tracker_.track(frame, face_);
    if (tracker_.state() == TrackState::Lost) redetect_ = true;
    return held && !redetect_;
}

void FaceMask::adoptFace(const FaceRecord& face) {
    face_ = face;
    startTrackFromDetection();
}

// A detection with both eyes starts a track: the tracker seeds its points
// from it, and the overlay is placed at its measurement.
void FaceMask::startTrackFromDetection() {
    painter_.restartSmoothing();
    tracker_.seedNext();
    redetect_ = false;
}

// With detection on the worker: a finished detection that found a face and
// both eyes seeds the tracker on this frame, as a detection made on an
// earlier frame does; otherwise this frame goes to the worker if it is
// idle. Answers whether the face is held for this frame.
bool FaceMask::adoptWorkerDetection(const uint8_t* frame) {
    const std::optional<FaceRecord> found = worker_->take();
    if (!found || found->stage != DetectStage::FaceAndEyes) {
        worker_->submit(frame, geometry_,
                        {cascades_.facePath(), cascades_.eyePath(), cascades_.minFacePermille()});
        return false;
    }
    adoptFace(*found);
    return track(frame);
}

int FaceMask::process(uint8_t* frame, int32_t mode) {
    if (!allocate()) return QX_MASK_NOT_READY;
    if (neural_) return processNeural(frame, mode);

    // Follow the face while the last detection found it whole; a lost track
    // falls back to a detection on this same frame.
    const bool tracked = !redetect_ && face_.stage == DetectStage::FaceAndEyes && track(frame);
    if (!tracked) {
        if (worker_) {
            if (!adoptWorkerDetection(frame)) return QX_DONE;  // nothing found yet: untouched
        } else {
            if (detect(frame) != DetectStage::FaceAndEyes) return QX_DONE;  // frame untouched
            startTrackFromDetection();
        }
    }

    // A frame whose rows run top first is drawn where it lies; one stored
    // bottom first goes through the working image. Nothing is written to
    // the frame before the last step that can fail.
    const bool inPlace = geometry_.rowOrder() == RowOrder::TopDown;
    cv::Mat image = inPlace ? cv::Mat(geometry_.size(), CV_8UC3, frame) : frameImage_;
    if (!inPlace) geometry_.frameToImage(frame, frameImage_);
    painter_.paint(image, mode, face_);
    if (!inPlace) geometry_.imageToFrame(frameImage_, frame);
    return QX_DONE;
}

// The neural path: every followed face is drawn on. The frame is only read
// until the faces are known, so a model that refuses leaves it untouched.
int FaceMask::processNeural(uint8_t* frame, int32_t mode) {
    if (neural_->load() != ModelStatus::Ready) return QX_MASK_NOT_READY;
    const bool inPlace = geometry_.rowOrder() == RowOrder::TopDown;
    cv::Mat image = inPlace ? cv::Mat(geometry_.size(), CV_8UC3, frame) : frameImage_;
    if (!inPlace) geometry_.frameToImage(frame, frameImage_);
    if (!neural_->update(image)) return QX_MASK_NOT_READY;
    if (neural_->poses().empty()) return QX_DONE;  // no face: untouched

    const std::span<const FacePose> faces = neural_->poses();
    for (std::size_t i = 0; i < faces.size(); ++i) painter_.paintOnLandmarks(image, mode, faces[i], i);
    if (!inPlace) geometry_.imageToFrame(frameImage_, frame);
    return QX_DONE;
}

}  // namespace quexal::core
