#include "background/reference_segmenter.h"

#include <opencv2/imgproc.hpp>

#include "background/compositing.h"
#include "background/row_kernels.h"
#include "background/segmentation.h"

namespace quexal::core {

// The snapshot is blurred like every frame, then brightened and darkened by
// 20 for the shifted comparisons.
void ReferenceDifferencing::takeReference(const cv::Mat& image) {
    const cv::Size blur(bkg::kFrameBlurSize, bkg::kFrameBlurSize);
    cv::blur(image, reference_, blur, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::add(reference_, cv::Scalar::all(bkg::kReferenceShift), referenceBright_);
    cv::subtract(reference_, cv::Scalar::all(bkg::kReferenceShift), referenceDark_);
    exposure_.reset();
    matteValid_ = false;
    hasReference_ = true;
}

void ReferenceDifferencing::reset() {
    exposure_.reset();
    matteValid_ = false;
    hasReference_ = false;
}

bool ReferenceDifferencing::allocate() {
    try {
        const cv::Size full = geometry_.size();
        for (cv::Mat* m : {&blurred_, &reference_, &referenceBright_, &referenceDark_})
            ensureImage(*m, full, CV_8UC3);
        ensureImage(matte_, full, CV_8UC1);
        ensureImage(differences_, full, CV_8UC1);
        return true;
    } catch (...) {
        release();
        return false;
    }
}

void ReferenceDifferencing::release() {
    for (cv::Mat* m :
         {&blurred_, &differences_, &matte_, &reference_, &referenceBright_, &referenceDark_})
        m->release();
    for (cv::Mat* m : {&exposure_.corrected, &exposure_.bright, &exposure_.dark}) m->release();
    // Whether a snapshot was taken is kept: the session refuses to process
    // until its next successful init, which resets it.
    exposure_.reset();
    matteValid_ = false;
}

// With exposure compensation the estimate is refreshed from this blurred
// frame and last frame's matte, before the matte is reused as scratch.
ReferenceDifferencing::References ReferenceDifferencing::comparisonReferences() {
    if (exposureCompensation_) {
        exposure_.update(blurred_, reference_, matteValid_ ? matte_ : cv::Mat(),
                         bkg::kFilledBackground);
        if (exposure_.prepare(reference_, bkg::kReferenceShift))
            return {exposure_.corrected, exposure_.bright, exposure_.dark};
    }
    return {reference_, referenceBright_, referenceDark_};
}

Matte ReferenceDifferencing::segment(const cv::Mat& frame, int32_t cutLine) {
    using namespace bkg;
    boxBlur5(frame, blurred_);
    const References refs = comparisonReferences();

    // Three comparisons, the frame as it is, brightened, then darkened,
    // against the references prepared with the matching shifts; their union
    // is the raw foreground.
    differenceUnion(blurred_, refs.plain, refs.bright, refs.dark, differences_);

    // Grow every region by two pixels. Only whether a pixel is nonzero
    // matters to the outlines: a 3 x 3 dilation followed by a 3 x 3 box blur
    // leaves nonzero exactly the pixels within two of the foreground, which
    // is one 5 x 5 dilation.
    const cv::Mat grow = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kGrowSize, kGrowSize));
    cv::dilate(differences_, differences_, grow);

    drawLargeOutlines(differences_, matte_);
    if (const std::optional<int> row = barrierRow(cutLine, geometry_.height, geometry_.reverseRows))
        drawBarrier(matte_, *row);

    // Everything not reached from the top corners (inside an outline, or
    // cut off by it or by the barrier) stays person.
    const double backgroundArea = fillFromTopCorners(matte_);
    makeMatte(matte_);
    matteValid_ = enoughBackground(backgroundArea, static_cast<int32_t>(matte_.total()));
    return {matte_, backgroundArea};
}

}  // namespace quexal::core
