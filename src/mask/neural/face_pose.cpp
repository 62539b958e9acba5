#include "mask/neural/face_pose.h"

#include <algorithm>
#include <limits>

namespace quexal::core {
namespace {

// The eye contours of the 468-point mesh.
constexpr std::array<int, 16> kRightEyeContour = {33,  7,   163, 144, 145, 153, 154, 155,
                                                  133, 173, 157, 158, 159, 160, 161, 246};
constexpr std::array<int, 16> kLeftEyeContour = {263, 249, 390, 373, 374, 380, 381, 382,
                                                 362, 398, 384, 385, 386, 387, 388, 466};

// The landmark model's crop is this many times the face's extent.
constexpr float kCropScale = 1.5f;

// Frames are taken to come this often; the filter's cut-offs are in hertz
// of this clock (the library is not told the stream's rate).
constexpr float kNominalFrameRate = 30.0f;

// Steady at rest within a fraction of a pixel under sensor noise, and
// within a frame of a face moving ten pixels a frame (bench/face_quality).
constexpr OneEuroSettings kPoseSmoothing{0.4f, 6.0f, 1.0f};

// What is left of noise after the filter wanders by a fraction of a pixel
// on a small face and by more on a large one (the landmarks' noise grows
// with the face), which the drawn picture would show as a shimmer: a point
// moves only when its filtered value leaves a band round where it is
// shown, and then by as much as it left it by.
constexpr float kStillBandPixels = 0.75f;
constexpr float kStillBandInEyes = 0.004f;

float followOutsideBand(float& shown, float value, float band) {
    if (value > shown + band) shown = value - band;
    if (value < shown - band) shown = value + band;
    return shown;
}

cv::Point2f contourMean(const FaceLandmarks& landmarks, const std::array<int, 16>& contour) {
    cv::Point2f sum(0.0f, 0.0f);
    for (int i : contour) {
        const cv::Point3f& p = landmarks.points[static_cast<std::size_t>(i)];
        sum += cv::Point2f(p.x, p.y);
    }
    return sum * (1.0f / static_cast<float>(contour.size()));
}

cv::Point2f point(const FaceLandmarks& landmarks, int i) {
    const cv::Point3f& p = landmarks.points[static_cast<std::size_t>(i)];
    return {p.x, p.y};
}

}  // namespace

cv::Point2f FacePose::across() const {
    const float angle = eyeLineAngle();
    return {std::cos(angle), std::sin(angle)};
}

cv::Point2f FacePose::up() const {
    const cv::Point2f a = across();
    return {a.y, -a.x};
}

FacePose poseFromLandmarks(const FaceLandmarks& landmarks) {
    return {contourMean(landmarks, kRightEyeContour), contourMean(landmarks, kLeftEyeContour),
            point(landmarks, kLandmarkNoseTip)};
}

ModelRegion landmarkCrop(const FaceLandmarks& landmarks) {
    const cv::Point2f right = point(landmarks, kLandmarkRightEyeOuter);
    const cv::Point2f left = point(landmarks, kLandmarkLeftEyeOuter);
    const float angle = std::atan2(left.y - right.y, left.x - right.x);
    const float c = std::cos(angle), s = std::sin(angle);

    // The extent along the eye line and across it.
    float lowX = std::numeric_limits<float>::max(), highX = -lowX;
    float lowY = lowX, highY = -lowX;
    for (const cv::Point3f& p : landmarks.points) {
        const float along = c * p.x + s * p.y;
        const float across = -s * p.x + c * p.y;
        lowX = std::min(lowX, along), highX = std::max(highX, along);
        lowY = std::min(lowY, across), highY = std::max(highY, across);
    }
    const float midAlong = (lowX + highX) / 2, midAcross = (lowY + highY) / 2;
    const cv::Point2f centre(c * midAlong - s * midAcross, s * midAlong + c * midAcross);
    const float side = std::max(highX - lowX, highY - lowY) * kCropScale;
    return turnedRegion(centre, {side, side}, angle,
                        {kFaceLandmarks.inputWidth, kFaceLandmarks.inputHeight});
}

FacePose PoseFilter::step(const FacePose& measured) {
    const float scale = std::max(measured.eyeDistance(), 1.0f);
    const std::array<float, kCoordinates> raw = {measured.rightEye.x, measured.rightEye.y,
                                                 measured.leftEye.x,  measured.leftEye.y,
                                                 measured.noseTip.x,  measured.noseTip.y};
    const float band = std::max(kStillBandPixels, kStillBandInEyes * scale);
    std::array<float, kCoordinates> out{};
    for (int i = 0; i < kCoordinates; ++i) {
        const float filtered = filters_[i].step(raw[i], kNominalFrameRate, kPoseSmoothing, scale);
        out[i] = primed_ ? followOutsideBand(shown_[i], filtered, band) : (shown_[i] = filtered);
    }
    primed_ = true;
    return {{out[0], out[1]}, {out[2], out[3]}, {out[4], out[5]}};
}

void PoseFilter::reset() {
    primed_ = false;
    for (OneEuroFilter& f : filters_) f.reset();
}

}  // namespace quexal::core
