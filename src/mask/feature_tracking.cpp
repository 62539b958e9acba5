// The arithmetic of feature tracking: seeding, the face the points
// describe, and the loss rules.
#include <cstdlib>

#include "core/numeric.h"
#include "mask/face_geometry.h"
#include "mask/feature_tracking.h"

namespace quexal::core {

void seedTrackPoints(const FaceRecord& s, cv::Point2f* points) {
    const int32_t rightLineY = s.rightEyeY - s.rightEyeHeight + 2;
    const int32_t leftLineY = s.leftEyeY - s.leftEyeHeight + 2;
    const int32_t xy[kTrackPoints][2] = {{s.faceX, s.faceY},
                                         {s.rightEyeX, rightLineY},
                                         {s.rightEyeX - 2, rightLineY},
                                         {s.rightEyeX + 2, rightLineY},
                                         {s.leftEyeX, leftLineY},
                                         {s.leftEyeX - 2, leftLineY},
                                         {s.leftEyeX + 2, leftLineY}};
    for (int i = 0; i < kTrackPoints; ++i)
        points[i] = {static_cast<float>(xy[i][0]), static_cast<float>(xy[i][1])};
}

void faceFromPoints(const cv::Point2f* points, FaceRecord& f) {
    int32_t x[kTrackPoints], y[kTrackPoints];
    for (int i = 0; i < kTrackPoints; ++i) {
        x[i] = roundHalfEven(points[i].x);
        y[i] = roundHalfEven(points[i].y);
    }
    f.faceX = x[0];
    f.faceY = y[0];
    f.rightEyeX = (x[1] + x[2] + x[3]) / 3;
    f.rightEyeY = (y[1] + y[2] + y[3]) / 3;
    f.leftEyeX = (x[4] + x[5] + x[6]) / 3;
    f.leftEyeY = (y[4] + y[5] + y[6]) / 3;
    f.eyeDistance = std::abs(f.rightEyeX - f.leftEyeX);
    f.eyeMidX = (f.leftEyeX + f.rightEyeX) / 2;
    f.eyeMidY = (f.leftEyeY + f.rightEyeY) / 2;
    f.faceAngle = angleBetween(f.rightEyeX, f.rightEyeY, f.leftEyeX, f.leftEyeY);
}

LossLimits lossLimitsFor(int32_t faceWidth) {
    LossLimits limits;
    if (faceWidth <= kLossLimitFaceWidth) return limits;
    // 64-bit products: a face width is bounded by the frame, not by int32 / 70.
    const auto grow = [faceWidth](int32_t base) {
        return static_cast<int32_t>(static_cast<int64_t>(base) * faceWidth / kLossLimitFaceWidth);
    };
    limits.eyeLevels = grow(limits.eyeLevels);
    limits.sideways = grow(limits.sideways);
    limits.below = grow(limits.below);
    return limits;
}

bool looksLikeFace(const FaceRecord& f, const LossLimits& limits) {
    if (f.eyeDistance < limits.minEyeDistance) return false;                  // eyes run together
    if (std::abs(f.rightEyeY - f.leftEyeY) > limits.eyeLevels) return false;  // eye lines far apart
    if (std::abs(f.eyeMidX - f.faceX) > limits.sideways) return false;  // face point off to a side
    if (f.faceY - f.eyeMidY > limits.below) return false;  // face point far below the eyes
    if (f.faceY - f.eyeMidY < 0) return false;             // face point above the eyes
    return true;
}

}  // namespace quexal::core
