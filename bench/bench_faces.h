// Puts a session in the state a detection leaves: the portrait's face,
// found at the photo's own size, moved to the middle of the frame, with the
// tracker asked to seed. At benchmark sizes the photo is too small to be
// detected and, enlarged, too large to stay tracked, so tracked-frame
// benchmarks start from here.
#pragma once

#include <opencv2/core.hpp>

#include "session/session.h"

namespace quexal::core::bench {

inline bool seedTrackerFromPhoto(Session& ctx, const cv::Mat& photo) {
    Session own;
    if (photo.empty() || own.init(QUEXAL_DATA_ROOT, photo.cols, -photo.rows) != 1 ||
        own.face.detect(photo.data) != DetectStage::FaceAndEyes)
        return false;
    const int dx = (ctx.geometry.width - photo.cols) / 2,
              dy = (ctx.geometry.height - photo.rows) / 2;
    FaceRecord face = own.face.face();
    for (int32_t* x : {&face.faceLeft, &face.faceRight, &face.faceX, &face.rightEyeX,
                       &face.leftEyeX, &face.eyeMidX})
        *x += dx;
    for (int32_t* y : {&face.eyeBandTop, &face.eyeBandBottom, &face.faceY, &face.rightEyeY,
                       &face.leftEyeY, &face.eyeMidY})
        *y += dy;
    ctx.face.adoptFace(face);
    return true;
}

}  // namespace quexal::core::bench
