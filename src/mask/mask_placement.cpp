/*
 * Works out where the overlay or eye band goes on each frame from the face measurements. Each
 * placement advances the size filter, derives a vertical centre from the smoothed size, swings
 * that centre about a pivot between the eyes and the face point, and then smooths the centre. Some
 * kinds also smooth the angle. All filter history lives in the caller's SmoothState, so each face
 * needs its own state, advanced once per frame, and zeroing it restarts the filter.
 */
#include "mask/mask_placement.h"

#include <cmath>

#include "core/numeric.h"

namespace quexal::core {
namespace {

// k percent of an integer size, as the integer k * size times the double
// 0.01 (in that order, so 45 * 200 * 0.01 is 9000 * 0.01).
double percentOf(int32_t k, int32_t size) {
    // The product is formed in 64 bits, so a large size cannot overflow before it is scaled.
    return static_cast<double>(static_cast<int64_t>(k) * size) * 0.01;
}

// Overlay width from the width measurement; the height follows the
// picture's aspect ratio.
void stepSize(SmoothState& smooth, int32_t measurement, float aspect, int32_t& width,
              int32_t& height) {
    width = smoothStep(smooth.size, smooth.sizeVel, measurement);
    // The height is the width divided by the aspect, truncated: a width of 200 at aspect 1.6 gives
    // 125. placeOverlay checks that the aspect is positive before calling this.
    height = truncToInt(width / static_cast<double>(aspect));
}

// Centre smoothed in both coordinates.
Point32 stepCentre(SmoothState& smooth, Point32 p) {
    const int32_t x = smoothStep(smooth.x, smooth.velX, p.x);
    const int32_t y = smoothStep(smooth.y, smooth.velY, p.y);
    return {x, y};
}

// Only these five kinds have a placement. Any other value makes placeOverlay answer false before
// it touches the filter.
bool isPlacedKind(int32_t kind) {
    switch (kind) {
        case kMaskAboveFace:
        case kMaskOnFacePoint:
        case kMaskBelowEyes:
        case kMaskOnEyes:
        case kMaskWide: return true;
        default: return false;
    }
}

}  // namespace

int32_t smoothStep(int32_t& value, int32_t& velocity, int32_t measurement) {
    // A stored value of exactly 0 is read as no history, so a filter whose value lands on 0
    // restarts at its next measurement.
    if (value == 0) {
        value = measurement;
        return measurement;
    }
    // 32-bit integer arithmetic, computed wide and narrowed so that it wraps
    // as 32-bit registers would rather than overflowing.
    const int32_t twice = static_cast<int32_t>(
        2 * (static_cast<int64_t>(measurement) - 2 * static_cast<int64_t>(velocity) - value));
    // Integer division truncates toward zero. Worked: value 100, velocity 0, measurement 120 gives
    // twice 40, accel 10, result trunc(100 + 5) = 105, and the velocity becomes 10.
    const int32_t accel = twice / 4;
    const int32_t coast = static_cast<int32_t>(static_cast<int64_t>(value) + velocity);
    const int32_t result = truncToInt(coast + 0.5 * accel);
    velocity = static_cast<int32_t>(static_cast<int64_t>(velocity) + accel);
    value = result;
    return result;
}

float angleStep(float& angle, int32_t& velocity, float measurement) {
    float result = measurement;
    // An angle of exactly 0 counts as no history: the measurement is taken as is and the velocity
    // is left unchanged.
    if (angle != 0.0f) {
        const double previous = angle;
        const float accel =
            asFloat32(((static_cast<double>(measurement) - previous) - 2.0 * velocity) * 2 * 0.25);
        result =
            asFloat32((static_cast<double>(static_cast<float>(velocity)) + previous) + 0.5 * accel);
        // The new velocity is truncated toward zero, so from velocity 0 any acceleration under 1
        // in magnitude leaves it at 0.
        velocity = truncToInt(velocity + static_cast<double>(accel));
    }
    angle = result;
    return result;
}

Point32 swingAboutFace(const FaceRecord& face, int32_t yc, float angle) {
    // With angle 0, the sine is 0 and the cosine 1, so the answer is (cx, yc) unchanged.
    const int32_t cx = (face.eyeMidX + face.faceX) / 2;
    const int32_t d = face.faceY - yc;
    const float sine = asFloat32(std::sin(static_cast<double>(angle)));
    const float cosine = asFloat32(std::cos(static_cast<double>(angle)));
    return {truncToInt(cx - static_cast<double>(sine) * d),
            truncToInt(yc + (1.0 - static_cast<double>(cosine)) * d)};
}

bool placeOverlay(int32_t kind, const FaceRecord& face, float aspect, SmoothState& smooth,
                  Overlay& overlay) {
    // This check comes before any filter step, so a refusal leaves `smooth` as it was.
    if (!isPlacedKind(kind) || !(aspect > 0.0f)) return false;

    const int32_t e = face.eyeDistance;
    const float theta = face.faceAngle;
    int32_t s = 0, h = 0;
    float phi = theta;
    Point32 centre{};

    switch (kind) {
        case kMaskAboveFace: {
            // Worked, on a first frame with eye distance 50: s = 200, and the centre height is
            // faceY - 90.
            stepSize(smooth, 4 * e, aspect, s, h);
            const int32_t yc = truncToInt(face.faceY - percentOf(45, s));
            phi = angleStep(smooth.angle, smooth.angleVel, theta);
            centre = stepCentre(smooth, swingAboutFace(face, yc, phi));
            break;
        }
        case kMaskOnFacePoint: {
            // The smoothed face point is kept as history; the centre is
            // raised from it and the picture only turned, not swung.
            const int32_t x = smoothStep(smooth.x, smooth.velX, face.faceX);
            const int32_t y0 = smoothStep(smooth.y, smooth.velY, face.faceY);
            stepSize(smooth, 4 * e, aspect, s, h);
            centre = {x, truncToInt(y0 - percentOf(15, s))};
            phi = angleStep(smooth.angle, smooth.angleVel, theta);
            break;
        }
        case kMaskBelowEyes: {
            stepSize(smooth, 2 * e, aspect, s, h);
            const int32_t yc = truncToInt(face.eyeMidY + percentOf(20, s));
            centre = stepCentre(smooth, swingAboutFace(face, yc, theta));
            break;
        }
        case kMaskOnEyes: {
            stepSize(smooth, 2 * e, aspect, s, h);
            centre = stepCentre(smooth, swingAboutFace(face, face.eyeMidY, theta));
            break;
        }
        case kMaskWide: {
            const float phi1 = angleStep(smooth.angle, smooth.angleVel, theta);
            // Worked: an eye distance of 50 gives a measured width of 220.
            stepSize(smooth, truncToInt(e * 4.4), aspect, s, h);
            const int32_t yc = truncToInt(face.faceY - percentOf(20, s));
            // A second pass over its own result cancels the angle velocity.
            phi = phi1 != 0.0f ? angleStep(smooth.angle, smooth.angleVel, phi1) : phi1;
            centre = stepCentre(smooth, swingAboutFace(face, yc, phi));
            break;
        }
    }

    // The halves use integer division, so an odd size puts the extra pixel right of or below the
    // centre.
    overlay = {centre.x - s / 2, centre.y - h / 2, s, h, phi};
    return true;
}

Overlay placeEyeBand(const FaceRecord& face, SmoothState& smooth) {
    // This works out to the eye distance plus 60: an eye distance of 50 gives a measurement of
    // 110.
    const int32_t measurement = truncToInt(static_cast<double>(10 * face.eyeDistance) * 0.1 + 60);
    const int32_t s = smoothStep(smooth.size, smooth.sizeVel, measurement);
    // The band grows with the tilt so that tilted eyes stay covered.
    const float tilt = std::fabs(face.faceAngle);
    // Worked, with s = 110: no tilt gives a height of trunc(22 + 24) = 46, and a tilt of 0.1 gives
    // 49.
    const int32_t hb = truncToInt(30 * static_cast<double>(tilt) + (percentOf(20, s) + 24));
    const int32_t yc = truncToInt(face.eyeMidY + percentOf(15, s));
    const Point32 centre = stepCentre(smooth, swingAboutFace(face, yc, face.faceAngle));
    // The band uses the raw face angle, so the angle fields of `smooth` are neither read nor
    // changed here.
    return {centre.x - s / 2, centre.y - hb / 2, s, hb, face.faceAngle};
}

}  // namespace quexal::core
