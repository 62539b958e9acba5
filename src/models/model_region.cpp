/*
 * Maps points between a model's input pixels and a turned rectangle of the frame. A model point
 * becomes an offset from the input's centre, is scaled by region size over input size, is rotated
 * by the angle and is added to the centre; toModel undoes the rotation, then the scaling. The
 * region builders only fill the fields.
 */
#include "models/model_region.h"

#include <algorithm>
#include <cmath>

namespace quexal::core {

namespace {

// Frame offset of a model point relative to the region's centre, unturned.
cv::Point2f scaledOffset(const ModelRegion& r, cv::Point2f model) {
    // The input's centre maps to offset 0 and its corner (0, 0) to minus half the region; e.g.
    // modelSize 128 and size 256 turn model x 32 into (0.25 - 0.5) * 256 = -64.
    return {(model.x / static_cast<float>(r.modelSize.width) - 0.5f) * r.size.width,
            (model.y / static_cast<float>(r.modelSize.height) - 0.5f) * r.size.height};
}

}  // namespace

cv::Point2f ModelRegion::toFrame(cv::Point2f model) const {
    const cv::Point2f d = scaledOffset(*this, model);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Rotation by angle, (c -s; s c), applied to the scaled offset.
    return {center.x + c * d.x - s * d.y, center.y + s * d.x + c * d.y};
}

cv::Point2f ModelRegion::toModel(cv::Point2f frame) const {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const cv::Point2f d = frame - center;
    // The transposed rotation, a turn by -angle, so toModel(toFrame(p)) gives back p up to float
    // rounding.
    const float along = c * d.x + s * d.y;
    const float across = -s * d.x + c * d.y;
    return {(along / size.width + 0.5f) * static_cast<float>(modelSize.width),
            (across / size.height + 0.5f) * static_cast<float>(modelSize.height)};
}

cv::Matx23d ModelRegion::modelToFrameIndices() const {
    // Index i is the continuous point i + 0.5 on both sides.
    const double c = std::cos(static_cast<double>(angle));
    const double s = std::sin(static_cast<double>(angle));
    const double sx = static_cast<double>(size.width) / modelSize.width;
    const double sy = static_cast<double>(size.height) / modelSize.height;
    // The same linear part as toFrame, rotation times diag(sx, sy), worked in doubles.
    const double a = c * sx, b = -s * sy, d = s * sx, e = c * sy;
    // frame + 0.5 = centre + A * (model + 0.5 - modelSize / 2)
    const double mx = 0.5 - modelSize.width / 2.0;
    const double my = 0.5 - modelSize.height / 2.0;
    // With angle 0 and equal sizes, a = e = 1 and b = d = 0, so the offset is center - W/2; for a
    // region centred on a frame of the input's size that is 0, an identity map.
    return {a, b, center.x + a * mx + b * my - 0.5,
            d, e, center.y + d * mx + e * my - 0.5};
}

bool ModelRegion::usable() const {
    return std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(angle) &&
           std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0 &&
           modelSize.width > 0 && modelSize.height > 0;
}

ModelRegion letterboxRegion(cv::Size frame, cv::Size model) {
    // The larger ratio makes the whole frame fit inside the region; e.g. frame 640x480 and model
    // 128x128 give scale max(5, 3.75) = 5 and a 640x640 region, leaving 80 rows above and below
    // outside the frame.
    const float scale = std::max(static_cast<float>(frame.width) / model.width,
                                 static_cast<float>(frame.height) / model.height);
    return {{frame.width / 2.0f, frame.height / 2.0f},
            {model.width * scale, model.height * scale}, 0.0f, model};
}

ModelRegion stretchRegion(cv::Size frame, cv::Size model) {
    return {{frame.width / 2.0f, frame.height / 2.0f},
            {static_cast<float>(frame.width), static_cast<float>(frame.height)}, 0.0f, model};
}

ModelRegion turnedRegion(cv::Point2f center, cv::Size2f size, float angle, cv::Size model) {
    return {center, size, angle, model};
}

}  // namespace quexal::core
