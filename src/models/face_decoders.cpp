/*
 * Decodes face-detector output into scored faces in frame pixels, and landmark-model output into
 * 3D points. The constructor builds one anchor centre per output row, once. decode checks the
 * tensors' sizes and types, then collect scores and filters the rows, and mergeOverlapping folds
 * overlapping candidates into faces. candidates_, remaining_ and cluster_ are member buffers
 * reserved to the anchor count and reused from call to call. faceLandmarkRegion derives the turned
 * square crop for the landmark model from a face, and decodeFaceLandmarks maps that model's output
 * back through the same region.
 */
#include "models/face_decoders.h"

#include <algorithm>
#include <cmath>

namespace quexal::core {

namespace {

// Anchor centres sit in the middle of their grid cells. All anchors have
// unit size, so only their centres matter. (Short range: a 16x16 grid of
// stride 8 with two anchors a cell, then an 8x8 grid of three stride-16
// layers with six: 896. Full range: one 48x48 grid of stride 4: 2304.)
constexpr float kAnchorOffset = 0.5f;
// Logits are clamped before the sigmoid, so an infinite logit scores like ±100, giving 0 or 1.
constexpr float kScoreClip = 100.0f;
// The first four regressor values are the box as x centre, y centre, width, height. Keypoint (x,
// y) pairs follow them.
constexpr int kBoxValues = 4;

// faceLandmarkRegion: MediaPipe's crop around a detection.
constexpr float kLandmarkCropScale = 1.5f;

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Returns intersection over union of two centre-size boxes, and 0 when they only touch or are
// apart. Example: two 2x2 boxes one unit apart in x give an intersection of 2 and a union of 4 + 4
// - 2 = 6, so 1/3.
float overlap(const std::array<float, kFaceRegressorWidth>& a,
              const std::array<float, kFaceRegressorWidth>& b) {
    // values: x centre, y centre, width, height
    const float ax0 = a[0] - a[2] / 2, ax1 = a[0] + a[2] / 2, ay0 = a[1] - a[3] / 2, ay1 = a[1] + a[3] / 2;
    const float bx0 = b[0] - b[2] / 2, bx1 = b[0] + b[2] / 2, by0 = b[1] - b[3] / 2, by1 = b[1] + b[3] / 2;
    const float iw = std::min(ax1, bx1) - std::max(ax0, bx0);
    const float ih = std::min(ay1, by1) - std::max(ay0, by0);
    if (iw <= 0 || ih <= 0) {
        return 0.0f;
    }
    const float inter = iw * ih;
    const float uni = a[2] * a[3] + b[2] * b[3] - inter;
    return uni > 0 ? inter / uni : 0.0f;
}

// Input fractions -> frame pixels.
cv::Point2f toFrame(const ModelRegion& region, float fx, float fy) {
    return region.toFrame({fx * region.modelSize.width, fy * region.modelSize.height});
}

// Only two opposite corners are mapped. min and abs keep the box's width and height non-negative
// whichever way the region flips or turns them.
Face faceFromValues(const std::array<float, kFaceRegressorWidth>& v, float score, const ModelRegion& region) {
    Face face;
    const cv::Point2f a = toFrame(region, v[0] - v[2] / 2, v[1] - v[3] / 2);
    const cv::Point2f b = toFrame(region, v[0] + v[2] / 2, v[1] + v[3] / 2);
    face.box = cv::Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int k = 0; k < kFaceKeypointCount; ++k) {
        face.keypoints[static_cast<std::size_t>(k)] =
            toFrame(region, v[static_cast<std::size_t>(kBoxValues + 2 * k)],
                    v[static_cast<std::size_t>(kBoxValues + 2 * k + 1)]);
    }
    face.score = score;
    return face;
}

}  // namespace

// Example: with an input of 128 and strides {8, 16, 16, 16} at two anchors per layer, the first
// pass makes a 16x16 grid at 2 per cell. The three 16s then merge into one 8x8 grid at 6 per cell.
// A stride of 0 or below ends the layout.
FaceDetectionDecoder::FaceDetectionDecoder(const DetectorAnchors& layout) : layout_(layout) {
    const auto& strides = layout.strides;
    anchors_.reserve(static_cast<std::size_t>(layout.anchorCount));
    std::size_t layer = 0;
    while (layer < strides.size() && strides[layer] > 0) {
        // Consecutive layers with one stride share a grid.
        std::size_t last = layer;
        while (last + 1 < strides.size() && strides[last + 1] == strides[layer]) {
            ++last;
        }
        const int perCell = layout.anchorsPerLayer * static_cast<int>(last - layer + 1);
        const int grid = layout.inputSize / strides[layer];
        for (int y = 0; y < grid; ++y) {
            for (int x = 0; x < grid; ++x) {
                for (int n = 0; n < perCell; ++n) {
                    // Cells go row by row, with a cell's anchors next to each other. This order
                    // must match the order of the model's output rows, since collect indexes
                    // anchors_ by row.
                    anchors_.push_back({(x + kAnchorOffset) / grid, (y + kAnchorOffset) / grid});
                }
            }
        }
        layer = last + 1;
    }
    // A call can hold at most one candidate per anchor, so these reserves keep collect and
    // mergeOverlapping from allocating.
    candidates_.reserve(anchors_.size());
    remaining_.reserve(anchors_.size());
    cluster_.reserve(anchors_.size());
}

void FaceDetectionDecoder::collect(const float* regressors, const float* logits, float minScore) {
    candidates_.clear();
    // Example: with an input of 128, anchor x 0.5 and raw x 12.8, the value becomes 0.1 + 0.5 =
    // 0.6. Sizes (k = 2, 3) get no anchor offset. Even k is an x and odd k is a y.
    const auto scale = static_cast<float>(layout_.inputSize);  // raw values are input pixels
    for (int i = 0; i < static_cast<int>(anchors_.size()); ++i) {
        const float score = sigmoid(std::clamp(logits[i], -kScoreClip, kScoreClip));
        if (!(score >= minScore)) {  // a NaN logit is no face either
            continue;
        }
        Candidate c{score, i, {}};
        const float* raw = regressors + static_cast<std::ptrdiff_t>(i) * kFaceRegressorWidth;
        const Anchor& anchor = anchors_[static_cast<std::size_t>(i)];
        for (int k = 0; k < kFaceRegressorWidth; ++k) {
            const float v = raw[k] / scale;
            const bool size = k == 2 || k == 3;
            c.values[static_cast<std::size_t>(k)] = size ? v : v + (k % 2 == 0 ? anchor.x : anchor.y);
        }
        const bool finite = std::all_of(c.values.begin(), c.values.end(), [](float v) { return std::isfinite(v); });
        if (finite && c.values[2] > 0 && c.values[3] > 0) {
            candidates_.push_back(c);
        }
    }
    // Best first; equal scores by anchor. (std::sort, not stable_sort,
    // which may take a buffer from the heap on every call.)
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        // Breaking ties by anchor index makes the order, and so the faces, the same from run to
        // run.
        return a.score != b.score ? a.score > b.score : a.anchor < b.anchor;
    });
}

void FaceDetectionDecoder::mergeOverlapping(float overlapLimit, const ModelRegion& region,
                                            std::vector<Face>& faces) {
    // Weighted suppression: the best candidate takes the score-weighted
    // mean of every candidate overlapping it, and keeps its own score.
    while (!candidates_.empty()) {
        // best refers into candidates_. It is last read at 637, before the swap replaces the
        // buffer.
        const Candidate& best = candidates_.front();
        cluster_.clear();
        remaining_.clear();
        for (const Candidate& c : candidates_) {
            (overlap(best.values, c.values) > overlapLimit ? cluster_ : remaining_).push_back(c);
        }
        std::array<float, kFaceRegressorWidth> mean{};
        float total = 0.0f;
        for (const Candidate& c : cluster_) {
            for (std::size_t k = 0; k < mean.size(); ++k) {
                mean[k] += c.values[k] * c.score;
            }
            total += c.score;
        }
        for (float& v : mean) {
            v /= total;
        }
        faces.push_back(faceFromValues(mean, best.score, region));
        // The leftovers become the next pass's candidates. The old buffer is cleared and refilled
        // as remaining_, so nothing is allocated.
        candidates_.swap(remaining_);
    }
}

void FaceDetectionDecoder::decode(const cv::Mat& regressors, const cv::Mat& classificators,
                                  const ModelRegion& region, const FaceDetectionOptions& options,
                                  std::vector<Face>& faces) {
    // faces is cleared first, so rejected tensors leave no faces.
    faces.clear();
    if (regressors.total() != anchors_.size() * kFaceRegressorWidth || classificators.total() != anchors_.size() ||
        regressors.type() != CV_32F || classificators.type() != CV_32F || !regressors.isContinuous() ||
        !classificators.isContinuous()) {
        return;
    }
    collect(regressors.ptr<float>(), classificators.ptr<float>(), options.minScore);
    mergeOverlapping(options.suppressionOverlap, region, faces);
}

void decodeFaceLandmarks(const cv::Mat& landmarks, const cv::Mat& faceFlag, const ModelRegion& region,
                         FaceLandmarks& out) {
    // Presence is reset first, so any early return reports no face. points keep their earlier
    // values in that case.
    out.presence = 0.0f;
    if (landmarks.total() != static_cast<std::size_t>(kFaceLandmarkCount) * 3 || faceFlag.total() != 1 ||
        landmarks.type() != CV_32F || faceFlag.type() != CV_32F || !landmarks.isContinuous() ||
        !region.usable()) {
        return;
    }
    const float* v = landmarks.ptr<float>();
    // z comes in model pixels and is scaled like x. Example: a region 300 wide on a 192-wide model
    // gives 1.5625.
    const float depthScale = region.size.width / static_cast<float>(region.modelSize.width);
    for (int i = 0; i < kFaceLandmarkCount; ++i) {
        const cv::Point2f p = region.toFrame({v[3 * i], v[3 * i + 1]});
        out.points[static_cast<std::size_t>(i)] = {p.x, p.y, v[3 * i + 2] * depthScale};
    }
    const float flag = *faceFlag.ptr<float>();
    out.presence = std::isnan(flag) ? 0.0f : sigmoid(flag);
}

ModelRegion faceLandmarkRegion(const Face& face) {
    const cv::Point2f right = face.keypoint(FaceKeypoint::RightEye);
    const cv::Point2f left = face.keypoint(FaceKeypoint::LeftEye);
    // The person's right eye is on the picture's left: level eyes give 0.
    const float angle = std::atan2(left.y - right.y, left.x - right.x);
    // Example: a 100x120 box gives a square side of 120 * 1.5 = 180, centred on the box.
    const float side = std::max(face.box.width, face.box.height) * kLandmarkCropScale;
    const cv::Point2f centre(face.box.x + face.box.width / 2, face.box.y + face.box.height / 2);
    return turnedRegion(centre, {side, side}, angle, {kFaceLandmarks.inputWidth, kFaceLandmarks.inputHeight});
}

}  // namespace quexal::core
