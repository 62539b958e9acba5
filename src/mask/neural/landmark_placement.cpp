#include "mask/neural/landmark_placement.h"

#include <cmath>
#include <iterator>

#include "mask/mask_kinds.h"

namespace quexal::core {
namespace {

constexpr float kLargeLensRow = 100.0f / kLargePictureHeight;

constexpr LandmarkAnchor kAnchors[] = {
    {kMaskAboveFace, {0.5f, 114.0f / kLargePictureHeight}, FacePoint::EyeMidpoint, 1.1f, 4.0f},
    {kMaskOnFacePoint, {0.5f, kLargeLensRow}, FacePoint::EyeMidpoint, 0.0f, 4.0f},
    {kMaskBelowEyes, {0.5f, 57.0f / kSmallPictureHeight}, FacePoint::NoseTip, 0.0f, 2.0f},
    {kMaskOnEyes, {0.5f, 0.5f}, FacePoint::EyeMidpoint, 0.0f, 2.0f},
    {kMaskWide, {0.5f, kLargeLensRow}, FacePoint::EyeMidpoint, 0.0f, 4.4f},
};

// The band over the eyes, in eye distances: wide enough for both outer
// corners, tall enough for lids and brows.
constexpr float kBandWidthInEyes = 2.1f;
constexpr float kBandHeightInEyes = 0.75f;

// The picture is turned in steps of a quarter degree: a face at rest then
// keeps one angle, and the renderer reuses the turned picture it made.
constexpr float kAngleStep = 0.25f * static_cast<float>(CV_PI) / 180.0f;

float drawnAngle(const FacePose& face) {
    // The renderer turns counter-clockwise on screen for a positive angle.
    return -std::round(face.eyeLineAngle() / kAngleStep) * kAngleStep;
}

cv::Point2f facePoint(const FacePose& face, FacePoint point) {
    return point == FacePoint::NoseTip ? face.noseTip : face.eyeMidpoint();
}

}  // namespace

const LandmarkAnchor* findLandmarkAnchor(int32_t kind) {
    for (const LandmarkAnchor& anchor : kAnchors)
        if (anchor.kind == kind) return &anchor;
    return nullptr;
}

bool placeOnLandmarks(int32_t kind, float aspect, const FacePose& face, int32_t maxSide,
                      Overlay& overlay) {
    const LandmarkAnchor* anchor = findLandmarkAnchor(kind);
    if (anchor == nullptr || !(aspect > 0.0f)) return false;

    const float e = face.eyeDistance();
    const float width = anchor->widthInEyes * e;
    const float height = width / aspect;
    if (!(width >= 1.0f && height >= 1.0f && width <= maxSide && height <= maxSide)) return false;

    // The picture's rows run along the eye line and its columns down the
    // face; its centre lies that far from the anchor.
    const cv::Point2f across = face.across(), up = face.up();
    const cv::Point2f target = facePoint(face, anchor->facePoint) + up * (anchor->raise * e);
    const cv::Point2f centre = target - across * ((anchor->picturePoint.x - 0.5f) * width) +
                               up * ((anchor->picturePoint.y - 0.5f) * height);

    const auto w = static_cast<int32_t>(std::lround(width));
    const auto h = static_cast<int32_t>(std::lround(height));
    // The renderer lays picture row r on frame row top - 1 + r.
    overlay = {static_cast<int32_t>(std::lround(centre.x - w / 2.0f)),
               static_cast<int32_t>(std::lround(centre.y - h / 2.0f)) + 1, w, h, drawnAngle(face)};
    return true;
}

cv::Rect eyeBandOnLandmarks(const FacePose& face, cv::Size image) {
    const float e = face.eyeDistance();
    const cv::RotatedRect band(face.eyeMidpoint(), {kBandWidthInEyes * e, kBandHeightInEyes * e},
                               face.eyeLineAngle() * 180.0f / static_cast<float>(CV_PI));
    return band.boundingRect() & cv::Rect({0, 0}, image);
}

}  // namespace quexal::core
