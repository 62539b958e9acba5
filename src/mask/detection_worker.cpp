#include "mask/detection_worker.h"

#include <cstring>

namespace quexal::core {

bool DetectionWorker::submit(const uint8_t* frame, const FrameGeometry& geometry,
                             const DetectorSetup& setup) {
    if (frame == nullptr || !geometry.accepted() || !worker_.idle()) return false;
    try {
        const std::size_t bytes = static_cast<std::size_t>(geometry.pixelCount) * 3;
        frame_.resize(bytes);  // kept from one detection to the next
        std::memcpy(frame_.data(), frame, bytes);
    } catch (...) {
        return false;
    }
    geometry_ = geometry;
    wanted_ = setup;
    return worker_.start([this] { return detectOnFrame(); });
}

std::optional<FaceRecord> DetectionWorker::take() {
    if (!worker_.takeFinished()) return std::nullopt;
    return result_;
}

// A fresh record for every frame: a usable result is written whole by the
// detection that found it.
bool DetectionWorker::detectOnFrame() {
    if (wanted_.faceCascadePath != detector_.facePath() ||
        wanted_.eyeCascadePath != detector_.eyePath())
        detector_.load(wanted_.faceCascadePath, wanted_.eyeCascadePath);
    detector_.setMinFacePermille(wanted_.minFacePermille);
    FaceRecord face;
    if (!detector_.loaded() || detector_.detect(frame_.data(), face) != DetectStage::FaceAndEyes)
        face = FaceRecord{};
    result_ = face;
    return true;
}

}  // namespace quexal::core
