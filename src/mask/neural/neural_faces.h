// Faces found by a neural detector and followed by their landmarks: the
// usual detect-then-track loop. A face is searched for only while fewer
// are followed than wanted: the whole frame, then in turn each of a row of
// overlapping squares across it, where the detector sees a small face at
// about twice the size, one a frame (the first search after a start looks
// everywhere at once, so a face in view is drawn on the first frame). Each followed face's 468
// landmarks are found every frame in a crop turned upright by the last
// frame's landmarks, and the face is let go when the landmark model's face
// score falls (then the search resumes on that same frame). The pose drawn
// on is steadied by a one-euro filter per face.
//
// Threads: with asynchronous detection the detector network belongs to a
// worker and the stream's frames never wait for a search; the landmarks are
// found on the stream's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/frame_worker.h"
#include "mask/neural/face_pose.h"
#include "models/face_decoders.h"
#include "models/network_runner.h"

namespace quexal::core {

class NeuralFaces {
public:
    NeuralFaces();
    ~NeuralFaces();
    NeuralFaces(const NeuralFaces&) = delete;
    NeuralFaces& operator=(const NeuralFaces&) = delete;

    // The folder holding QXdata (the models are under QXdata/models).
    void setDataPath(std::string path) { dataPath_ = std::move(path); }
    void setMaxFaces(int32_t faces);
    void setAsync(bool on);

    // Loads the detector and the landmark model, once; Ready or the first
    // refusal.
    ModelStatus load();
    const NetworkRunner& landmarkModel() const { return landmarks_; }

    // Finds and follows the faces of `image` (8UC3, top row first); false
    // when a network failed to run.
    bool update(const cv::Mat& image);
    // The steadied faces of the last update, oldest track first.
    std::span<const FacePose> poses() const { return poses_; }

    // Lets every face go (a new frame size).
    void reset();

private:
    struct Track {
        ModelRegion crop;  // where the next frame's landmarks are looked for
        FacePose measured;
        PoseFilter filter;
    };

    bool followTracks(const cv::Mat& image);
    bool searchDue() const;
    void chooseSearchRegions(cv::Size frame, std::vector<ModelRegion>& regions);
    // Runs on the worker while detection is asynchronous: touches only the
    // detector, its scratch and its arguments.
    bool search(const cv::Mat& image, const std::vector<ModelRegion>& regions, std::vector<Face>& faces);
    void searchBesideTheStream(const cv::Mat& image);
    bool startTracks(const cv::Mat& image, const std::vector<Face>& faces);
    bool runLandmarks(const cv::Mat& image, const ModelRegion& crop);
    bool followed(const Face& face) const;
    void dropDuplicates();

    std::string dataPath_;
    int32_t maxFaces_ = 1;
    NetworkRunner detector_, landmarks_;
    FaceDetectionDecoder decoder_;
    std::vector<Face> found_, regionFound_;
    std::vector<ModelRegion> searchRegions_;  // the whole frame, then the squares
    cv::Size searchFrame_;                    // the frame size they were made for
    std::size_t nextSearch_ = 0;
    bool searchEverywhere_ = true;  // the next search takes every region
    std::vector<ModelRegion> searching_;  // the regions of this frame's search
    FaceLandmarks lastLandmarks_;
    std::vector<Track> tracks_;
    std::vector<FacePose> poses_;
    int32_t framesSinceSearch_ = 0;

    // The worker's copy of the frame and its answer.
    cv::Mat workerFrame_;
    std::vector<Face> workerFaces_;
    // Declared last, so that it stops before the state its job works on
    // goes (the destructor stops it first all the same).
    std::unique_ptr<FrameWorker> worker_;  // while detection is asynchronous
};

}  // namespace quexal::core
