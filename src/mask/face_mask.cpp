// The face mask's state over initialisations, and its options.
#include "mask/face_mask.h"

#include "quexal/quexal.h"

namespace quexal::core {

void FaceMask::setAsyncDetect(bool on) {
    asyncDetect_ = on;
    if (neural_) neural_->setAsync(on);
    if (!on) {
        worker_.reset();  // waits for a running detection
        return;
    }
    if (!worker_) worker_ = std::make_unique<DetectionWorker>();
}

void FaceMask::setNeural(bool on) {
    if (on == neural()) return;  // hosts set their options on every frame
    if (!on) {
        neural_.reset();  // waits for a running search
        maxFaces_ = 1;
        redetect_ = true;
        return;
    }
    neural_ = std::make_unique<NeuralFaces>();
    neural_->setDataPath(dataPath_);
    neural_->setMaxFaces(maxFaces_);
    neural_->setAsync(asyncDetect_);
}

bool FaceMask::setMaxFaces(int32_t faces) {
    if (!neural_ && faces != 1) return false;
    maxFaces_ = faces;
    if (neural_) neural_->setMaxFaces(faces);
    return true;
}

void FaceMask::setDataPath(const std::string& path) {
    dataPath_ = path;
    if (neural_) neural_->setDataPath(path);
}

bool FaceMask::loadCascades(const std::string& facePath, const std::string& eyePath) {
    return cascades_.load(facePath, eyePath);
}

int FaceMask::setPicture(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                         int32_t magic) {
    const int result = painter_.setPicture(pixels, width, height, kind, magic);
    if (result == QX_DONE) redetect_ = true;
    return result;
}

void FaceMask::rearmDetection() {
    redetect_ = true;
    tracker_.seedNext();
    if (worker_) worker_->discard();
}

void FaceMask::reset() {
    if (worker_) worker_->discard();  // a detection of the old size is of no use
    if (neural_) neural_->reset();
    tracker_.reset();
    // The face point and eyes only: the band and eye heights of the last
    // detection stay until the next one writes them (kept on purpose).
    face_.faceX = face_.faceY = 0;
    face_.rightEyeX = face_.rightEyeY = face_.leftEyeX = face_.leftEyeY = 0;
    face_.stage = DetectStage::NoFace;
    redetect_ = false;
}

bool FaceMask::allocate() {
    if (!geometry_.accepted()) return false;
    try {
        ensureImage(frameImage_, geometry_.size(), CV_8UC3);
    } catch (...) {
        release();
        return false;
    }
    if (detector_->allocate() && tracker_.allocate()) return true;
    release();
    return false;
}

void FaceMask::release() {
    frameImage_.release();
    detector_->release();
    tracker_.release();
    painter_.release();
}

}  // namespace quexal::core
