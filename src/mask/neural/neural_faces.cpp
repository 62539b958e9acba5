#include "mask/neural/neural_faces.h"

#include <algorithm>

#include "session/geometry.h"

namespace quexal::core {
namespace {

// MediaPipe's face mesh lets a face go below this face score.
constexpr float kMinFacePresence = 0.5f;

// While some faces are followed and more are wanted, a search runs once
// in this many frames.
constexpr int32_t kFramesBetweenSearches = 15;

// The full-range detector costs three times the short-range one: while the
// short-range one falls short, it runs on one search in this many.
constexpr int32_t kSearchesPerFarSearch = 3;

// A detection this close to a followed face (in the face's eye distances)
// is that face.
constexpr float kSameFaceInEyes = 0.8f;

}  // namespace

NeuralFaces::NeuralFaces()
    : shortRange_(kFaceDetectionShortRange),
      fullRange_(kFaceDetectionFullRange),
      landmarks_(kFaceLandmarks),
      shortDecoder_(kShortRangeAnchors),
      fullDecoder_(kFullRangeAnchors) {}

NeuralFaces::~NeuralFaces() = default;

void NeuralFaces::setMaxFaces(int32_t faces) {
    maxFaces_ = std::max(faces, 1);
    if (tracks_.size() > static_cast<std::size_t>(maxFaces_)) tracks_.resize(maxFaces_);
}

void NeuralFaces::setAsync(bool on) {
    if (!on) {
        worker_.reset();  // waits for a running search
        return;
    }
    if (!worker_) worker_ = std::make_unique<FrameWorker>();
}

ModelStatus NeuralFaces::load() {
    for (NetworkRunner* runner : {&shortRange_, &fullRange_, &landmarks_}) {
        if (const ModelStatus status = runner->load(dataPath_); status != ModelStatus::Ready)
            return status;
    }
    return ModelStatus::Ready;
}

void NeuralFaces::reset() {
    if (worker_) worker_->discard();  // a search of the old size is of no use
    tracks_.clear();
    poses_.clear();
    framesSinceSearch_ = 0;
}

bool NeuralFaces::update(const cv::Mat& image) {
    if (!followTracks(image)) return false;

    ++framesSinceSearch_;
    if (searchDue()) {
        if (worker_) {
            searchBesideTheStream(image);
        } else {
            framesSinceSearch_ = 0;
            if (!search(image, facesWanted(), found_) || !startTracks(image, found_)) return false;
        }
    } else if (worker_) {
        worker_->takeFinished();  // enough faces meanwhile: the answer is not wanted
    }

    poses_.clear();
    for (Track& track : tracks_) poses_.push_back(track.filter.step(track.measured));
    return true;
}

// Each followed face's landmarks in its crop; a face whose score falls is
// let go.
bool NeuralFaces::followTracks(const cv::Mat& image) {
    for (auto track = tracks_.begin(); track != tracks_.end();) {
        if (!runLandmarks(image, track->crop)) return false;
        if (lastLandmarks_.presence < kMinFacePresence) {
            track = tracks_.erase(track);
            continue;
        }
        track->measured = poseFromLandmarks(lastLandmarks_);
        track->crop = landmarkCrop(lastLandmarks_);
        ++track;
    }
    dropDuplicates();
    return true;
}

std::size_t NeuralFaces::facesWanted() const {
    return static_cast<std::size_t>(maxFaces_) - std::min(tracks_.size(), static_cast<std::size_t>(maxFaces_));
}

bool NeuralFaces::searchDue() const {
    if (tracks_.size() >= static_cast<std::size_t>(maxFaces_)) return false;
    return tracks_.empty() || framesSinceSearch_ >= kFramesBetweenSearches;
}

// The short-range detector first (faces near the camera); the full-range
// one (small faces) on every few searches that found fewer than wanted.
bool NeuralFaces::search(const cv::Mat& image, std::size_t wanted, std::vector<Face>& faces) {
    const bool farSearchDue = ++searches_ % kSearchesPerFarSearch == 0;
    const ModelRegion nearRegion = letterboxRegion(image.size(), {kFaceDetectionShortRange.inputWidth,
                                                                  kFaceDetectionShortRange.inputHeight});
    if (shortRange_.run(image, nearRegion) != RunResult::Ran) return false;
    shortDecoder_.decode(shortRange_.output(0), shortRange_.output(1), nearRegion,
                         shortDecoder_.defaultOptions(), faces);
    if (faces.size() >= wanted || !farSearchDue) return true;

    const ModelRegion farRegion = letterboxRegion(image.size(), {kFaceDetectionFullRange.inputWidth,
                                                                 kFaceDetectionFullRange.inputHeight});
    if (fullRange_.run(image, farRegion) != RunResult::Ran) return false;
    fullDecoder_.decode(fullRange_.output(0), fullRange_.output(1), farRegion,
                        fullDecoder_.defaultOptions(), farFound_);
    for (const Face& far : farFound_) {
        const bool known = std::any_of(faces.begin(), faces.end(), [&](const Face& near) {
            return (far.box & near.box).area() > 0.0f;
        });
        if (!known) faces.push_back(far);
    }
    return true;
}

// With asynchronous detection: a finished search starts its tracks on this
// frame; otherwise this frame goes to the worker if it is idle.
void NeuralFaces::searchBesideTheStream(const cv::Mat& image) {
    if (worker_->takeFinished()) {
        framesSinceSearch_ = 0;
        startTracks(image, workerFaces_);
        return;
    }
    if (!worker_->idle()) return;
    try {
        ensureImage(workerFrame_, image.size(), CV_8UC3);
        image.copyTo(workerFrame_);
    } catch (...) {
        return;  // no memory for the copy: the next frame tries again
    }
    worker_->start([this, wanted = facesWanted()] { return search(workerFrame_, wanted, workerFaces_); });
}

// New tracks for faces not followed yet, each confirmed by the landmark
// model on this frame; a detection the landmark model does not take for a
// face is dropped.
bool NeuralFaces::startTracks(const cv::Mat& image, const std::vector<Face>& faces) {
    for (const Face& face : faces) {
        if (tracks_.size() >= static_cast<std::size_t>(maxFaces_)) break;
        if (followed(face)) continue;
        if (!runLandmarks(image, faceLandmarkRegion(face))) return false;
        if (lastLandmarks_.presence < kMinFacePresence) continue;
        Track track;
        track.measured = poseFromLandmarks(lastLandmarks_);
        track.crop = landmarkCrop(lastLandmarks_);
        tracks_.push_back(std::move(track));
        dropDuplicates();
    }
    return true;
}

bool NeuralFaces::runLandmarks(const cv::Mat& image, const ModelRegion& crop) {
    if (landmarks_.run(image, crop) != RunResult::Ran) return false;
    decodeFaceLandmarks(landmarks_.output(0), landmarks_.output(1), crop, lastLandmarks_);
    return true;
}

bool NeuralFaces::followed(const Face& face) const {
    const cv::Point2f eyes =
        (face.keypoint(FaceKeypoint::RightEye) + face.keypoint(FaceKeypoint::LeftEye)) * 0.5f;
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& t) {
        return cv::norm(eyes - t.measured.eyeMidpoint()) < kSameFaceInEyes * t.measured.eyeDistance();
    });
}

// Two tracks that have come to follow one face: the older one stays.
void NeuralFaces::dropDuplicates() {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const FacePose& kept = tracks_[i].measured;
        const auto same = [&](const Track& t) {
            return &t.measured != &kept &&
                   cv::norm(t.measured.eyeMidpoint() - kept.eyeMidpoint()) <
                       kSameFaceInEyes * kept.eyeDistance();
        };
        tracks_.erase(std::remove_if(tracks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     tracks_.end(), same),
                      tracks_.end());
    }
}

}  // namespace quexal::core
