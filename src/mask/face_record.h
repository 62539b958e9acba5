// What is known of the face: the face window's eye band, the face point, the
// eyes, and the measures taken from them. Detection and tracking both write
// one of these; placement reads it.
#pragma once

#include <cstdint>

namespace quexal::core {

// How far a detection got. The values are the stages the driver has always
// counted with (no stage 3).
enum class DetectStage : int16_t {
    NoFace = 0,
    FaceFound = 1,    // a face, no eye yet
    OneEye = 2,       // the eye in the image's left half
    FaceAndEyes = 4,  // face and both eyes: usable
};

// Every coordinate is in full-frame pixels, top row first.
struct FaceRecord {
    // The face window's columns and the band across its eyes.
    int32_t faceLeft = 0, eyeBandTop = 0, faceRight = 0, eyeBandBottom = 0;
    int32_t faceX = 0, faceY = 0;  // face point F
    int32_t rightEyeX = 0, rightEyeY = 0, leftEyeX = 0, leftEyeY = 0;
    int32_t rightEyeHeight = 0, leftEyeHeight = 0;
    int32_t eyeDistance = 0;           // E
    int32_t eyeMidX = 0, eyeMidY = 0;  // eye midpoint M
    float faceAngle = 0.0f;            // tilt of the eye line, radians
    DetectStage stage = DetectStage::NoFace;

    int32_t faceWidth() const { return faceRight - faceLeft; }
    bool operator==(const FaceRecord&) const = default;
};

}  // namespace quexal::core
