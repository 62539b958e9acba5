// Where a picture of each kind goes on a face found by its landmarks.
//
// Every kind has an anchor: a point of the picture that lands on a point of
// the face, with the picture turned so that its rows run along the eye
// line, and a width in eye distances. The anchors follow the library's own
// pictures (data/masks), so a picture drawn for a kind lands right:
//
//   kind     picture point (of 200x190 or 100x90)   face point            width
//   hat      brim centre (100, 114)                 1.1 E above the eyes  4 E
//   glasses  between the lenses (100, 100)          eye midpoint          4 E
//   nose     nose tip (50, 57)                      nose tip              2 E
//   eyes     between the eye holes (50, 45)         eye midpoint          2 E
//   wide     (100, 100), as glasses                 eye midpoint          4.4 E
//
// E is the distance between the eye centres.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "mask/mask_placement.h"
#include "mask/neural/face_pose.h"

namespace quexal::core {

enum class FacePoint { EyeMidpoint, NoseTip };

// A point of a picture, in fractions of its width and height.
struct PicturePoint {
    float x, y;
};

struct LandmarkAnchor {
    int32_t kind;
    PicturePoint picturePoint;
    FacePoint facePoint;
    float raise;        // eye distances up the face from the face point
    float widthInEyes;  // the picture's width, in eye distances
};

// The anchor of `kind`, or null for a kind without one.
const LandmarkAnchor* findLandmarkAnchor(int32_t kind);

// The overlay for a picture of `kind` (width over height `aspect`) on
// `face`; false for a kind without an anchor, an aspect that is not
// positive, or an overlay wider or taller than `maxSide`.
bool placeOnLandmarks(int32_t kind, float aspect, const FacePose& face, int32_t maxSide,
                      Overlay& overlay);

// The band the eye modes obscure: the upright rectangle round a turned
// band over both eyes, cut to the image (empty when nothing is left).
cv::Rect eyeBandOnLandmarks(const FacePose& face, cv::Size image);

}  // namespace quexal::core
