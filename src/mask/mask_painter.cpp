#include "mask/mask_painter.h"

#include <cstring>
#include <new>

#include "mask/mask_kinds.h"
#include "quexal/quexal.h"

namespace quexal::core {
namespace {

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

}  // namespace quexal::core
