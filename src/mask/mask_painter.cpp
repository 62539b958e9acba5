#include "mask/mask_painter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mask/mask_kinds.h"
#include "mask/neural/landmark_placement.h"
#include "quexal/quexal.h"

namespace quexal::core {
namespace {

// On a face found by its landmarks the eye band's blocks and blur grow with
// the face: this many of them across the eye distance, never fewer pixels
// than the fixed strengths.
constexpr float kBlocksPerEyeDistance = 6.0f;
constexpr float kBlursPerEyeDistance = 4.0f;
// Overlays on landmarks may be up to this many frame sides long (a face
// close to the camera), no more.
constexpr int32_t kLandmarkOverlayFrames = 2;

int32_t bandStrength(int32_t mode, float eyeDistance) {
    if (mode == kPixelateMode)
        return std::max(kPixelateStrength, static_cast<int32_t>(eyeDistance / kBlocksPerEyeDistance) & ~3);
    return std::max(kBlurStrength, static_cast<int32_t>(eyeDistance / kBlursPerEyeDistance) | 1);
}

bool sizeFitsKind(int32_t kind, int32_t width, int32_t height) {
    const MaskKindInfo* info = findMaskKind(kind);
    return info != nullptr && width == info->width && height == info->height;
}

}  // namespace

// A failed registration can leave the size of a picture that was never
// stored; such a picture is not drawn.
bool MaskPicture::matchesSize() const {
    return width > 0 && height > 0 && pixels.size() >= static_cast<std::size_t>(width) * height * 4;
}

int MaskPainter::setPicture(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                            int32_t magic) {
    if (magic != QX_MASK_MAGIC || !sizeFitsKind(kind, width, height) || pixels == nullptr)
        return QX_MASK_IMAGE_BAD;

    // The new copy is made before anything of the old registration changes,
    // so that running out of memory leaves the previous picture in force.
    MaskPicture copy;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    try {
        copy.pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        return QX_MASK_IMAGE_NO_MEMORY;
    }
    std::memcpy(copy.pixels.data(), pixels, bytes);
    copy.width = width;
    copy.height = height;
    copy.kind = kind;
    copy.aspect = static_cast<float>(static_cast<double>(static_cast<uint32_t>(width)) /
                                     static_cast<double>(static_cast<uint32_t>(height)));
    picture_ = std::move(copy);
    return QX_DONE;
}

int MaskPainter::testPicture(int32_t width, int32_t height, int32_t kind, int32_t magic) {
    if (magic != QX_MASK_MAGIC) return QX_TEST_MASK_BAD_MAGIC;
    const MaskKindInfo* info = findMaskKind(kind);
    if (info == nullptr) return QX_TEST_MASK_BAD_KIND;
    if (width != info->width || height != info->height) return QX_TEST_MASK_BAD_SIZE;
    return QX_DONE;
}

void MaskPainter::paint(cv::Mat& image, int32_t mode, const FaceRecord& face) {
    // Work on a copy so that a failed draw leaves the filter's history as it was.
    SmoothState smooth = smoothing_;
    if (mode == kPixelateMode || mode == kBlurMode) {
        const Overlay band = placeEyeBand(face, smooth);
        const int32_t strength = mode == kPixelateMode ? kPixelateStrength : kBlurStrength;
        obscureRegion(image, mode, strength, band.left, band.top, band.width, band.height,
                      image.cols, image.rows, scratch_);
    } else {
        Overlay overlay{};
        if (placeOverlay(picture_.kind, face, picture_.aspect, smooth, overlay) &&
            overlayInRange(overlay, maxOverlaySideFor(face.faceWidth())) && picture_.matchesSize())
            drawMask(picture_.pixels.data(), image.data, picture_.width, picture_.height,
                     overlay.left, overlay.top, overlay.width, overlay.height, overlay.angle,
                     image.cols, image.rows, scratch_);
    }
    smoothing_ = smooth;
}

void MaskPainter::paintOnLandmarks(cv::Mat& image, int32_t mode, const FacePose& face,
                                   std::size_t index) {
    if (faceScratch_.size() <= index) faceScratch_.resize(index + 1);
    MaskScratch& scratch = faceScratch_[index];
    if (mode == kPixelateMode || mode == kBlurMode) {
        const cv::Rect band = eyeBandOnLandmarks(face, image.size());
        if (band.empty()) return;
        obscureRegion(image, mode, bandStrength(mode, face.eyeDistance()), band.x, band.y, band.width,
                      band.height, image.cols, image.rows, scratch);
        return;
    }
    const int32_t maxSide = kLandmarkOverlayFrames * std::max(image.cols, image.rows);
    Overlay overlay{};
    if (picture_.matchesSize() && placeOnLandmarks(picture_.kind, picture_.aspect, face, maxSide, overlay))
        drawMask(picture_.pixels.data(), image.data, picture_.width, picture_.height, overlay.left,
                 overlay.top, overlay.width, overlay.height, overlay.angle, image.cols, image.rows,
                 scratch);
}

}  // namespace quexal::core
