#include "mask/neural/neural_faces.h"

#include <algorithm>
#include <cmath>

#include "session/geometry.h"

namespace quexal::core {
namespace {

// MediaPipe's face mesh lets a face go below this face score.
constexpr float kMinFacePresence = 0.5f;
// A new face must look like one on its second look: a face score of at
// least 0.9, and eyes at least this far apart for the crop its landmarks
// give (1.5 times their extent). The mesh laid over a narrow shape (a
// rocket's nose cone) has its eyes closer: in the quality tool's rooms
// without people all false starts but one fell short of one or the other,
// while real faces, turned to 45 degrees, dimmed, side-lit or half covered,
// measured 0.24 and up.
constexpr float kMinNewFacePresence = 0.9f;
constexpr float kMinEyesToCrop = 0.225f;
// Eyes closer than this for the crop need a nearly certain face score. The
// one false start that passed the two tests above had eyes 0.244 of its
// crop and a score of 0.94; every real face in the quality tool with eyes
// under 0.26 scored 1.0, and those scoring under 0.99 had eyes 0.29 apart.
constexpr float kCloseEyesToCrop = 0.26f;
constexpr float kMinCloseEyesPresence = 0.99f;

bool looksLikeNewFace(float presence, float eyesToCrop) {
    if (presence < kMinNewFacePresence || eyesToCrop < kMinEyesToCrop) return false;
    return eyesToCrop >= kCloseEyesToCrop || presence >= kMinCloseEyesPresence;
}

// While some faces are followed and more are wanted, a round of searches
// starts once in this many frames.
constexpr int32_t kFramesBetweenSearches = 15;

// The squares searched after the whole frame are at most this share of the
// frame's longer side, and overlap by at least this share of their side.
constexpr float kSquareOfLongerSide = 0.6f;
constexpr float kSquareOverlap = 0.4f;

// Squares of `side` along an axis of `length`, evenly spread, ends flush.
std::vector<float> squareStarts(int length, float side) {
    if (length <= side) return {0.0f};
    const int count = static_cast<int>(std::ceil((length - side) / (side * (1.0f - kSquareOverlap)))) + 1;
    std::vector<float> starts;
    for (int i = 0; i < count; ++i) starts.push_back((length - side) * static_cast<float>(i) / (count - 1));
    return starts;
}

// The whole frame letterboxed, then squares across it.
std::vector<ModelRegion> searchRegionsFor(cv::Size frame) {
    const cv::Size input(kFaceDetectionShortRange.inputWidth, kFaceDetectionShortRange.inputHeight);
    std::vector<ModelRegion> regions{letterboxRegion(frame, input)};
    const float side = std::min({static_cast<float>(frame.width), static_cast<float>(frame.height),
                                 kSquareOfLongerSide * static_cast<float>(std::max(frame.width, frame.height))});
    for (float y : squareStarts(frame.height, side))
        for (float x : squareStarts(frame.width, side))
            regions.push_back(turnedRegion({x + side / 2, y + side / 2}, {side, side}, 0.0f, input));
    return regions;
}

// A detection this close to a followed face (in the face's eye distances)
// is that face.
constexpr float kSameFaceInEyes = 0.8f;

}  // namespace

NeuralFaces::NeuralFaces()
    : detector_(kFaceDetectionShortRange), landmarks_(kFaceLandmarks), decoder_(kShortRangeAnchors) {}

// A search still running reads the frame copy and the detector: it ends
// before any of them goes.
NeuralFaces::~NeuralFaces() {
    worker_.reset();
}

void NeuralFaces::setMaxFaces(int32_t faces) {
    if (faces > maxFaces_) framesSinceSearch_ = kFramesBetweenSearches;  // look for more at once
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
    for (NetworkRunner* runner : {&detector_, &landmarks_}) {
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
    searchEverywhere_ = true;
}

bool NeuralFaces::update(const cv::Mat& image) {
    if (!followTracks(image)) return false;

    ++framesSinceSearch_;
    if (searchDue()) {
        if (worker_) {
            searchBesideTheStream(image);
        } else {
            framesSinceSearch_ = 0;
            chooseSearchRegions(image.size(), searching_);
            if (!search(image, searching_, found_) || !startTracks(image, found_)) return false;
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

// While no face is followed every frame searches; while some are and more
// are wanted, a round over every search region, once in a while.
bool NeuralFaces::searchDue() const {
    if (tracks_.size() >= static_cast<std::size_t>(maxFaces_)) return false;
    return tracks_.empty() || nextSearch_ != 0 || framesSinceSearch_ >= kFramesBetweenSearches;
}

// Every region on the first search after a start or a new size; then the
// regions take turns, one a search.
void NeuralFaces::chooseSearchRegions(cv::Size frame, std::vector<ModelRegion>& regions) {
    if (frame != searchFrame_) {
        searchRegions_ = searchRegionsFor(frame);
        searchFrame_ = frame;
        nextSearch_ = 0;
        searchEverywhere_ = true;
    }
    if (searchEverywhere_) {
        regions = searchRegions_;
        searchEverywhere_ = false;
        return;
    }
    regions.assign(1, searchRegions_[nextSearch_]);
    nextSearch_ = (nextSearch_ + 1) % searchRegions_.size();
}

// The faces of every region; one seen in two overlapping regions counts once.
bool NeuralFaces::search(const cv::Mat& image, const std::vector<ModelRegion>& regions,
                         std::vector<Face>& faces) {
    faces.clear();
    for (const ModelRegion& region : regions) {
        if (detector_.run(image, region) != RunResult::Ran) return false;
        decoder_.decode(detector_.output(0), detector_.output(1), region, decoder_.defaultOptions(),
                        regionFound_);
        for (const Face& face : regionFound_) {
            const bool seen = std::any_of(faces.begin(), faces.end(), [&](const Face& other) {
                return (face.box & other.box).area() > 0.0f;
            });
            if (!seen) faces.push_back(face);
        }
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
    chooseSearchRegions(image.size(), searching_);
    worker_->start([this, regions = searching_] { return search(workerFrame_, regions, workerFaces_); });
}

// New tracks for faces not followed yet. The detector's keypoints turn the
// first crop only roughly (a small face turned far, a crop tens of degrees
// off), so the landmark model looks twice: on that crop, then on the one
// its landmarks give. The second look sets the first pose drawn, and must
// pass a stricter test than following does.
bool NeuralFaces::startTracks(const cv::Mat& image, const std::vector<Face>& faces) {
    for (const Face& face : faces) {
        if (tracks_.size() >= static_cast<std::size_t>(maxFaces_)) break;
        if (followed(face)) continue;
        if (!runLandmarks(image, faceLandmarkRegion(face))) return false;
        if (lastLandmarks_.presence < kMinFacePresence) continue;
        if (!runLandmarks(image, landmarkCrop(lastLandmarks_))) return false;
        Track track;
        track.measured = poseFromLandmarks(lastLandmarks_);
        track.crop = landmarkCrop(lastLandmarks_);
        if (!looksLikeNewFace(lastLandmarks_.presence, track.measured.eyeDistance() / track.crop.size.width))
            continue;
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
