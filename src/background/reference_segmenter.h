// The person as whatever differs from a snapshot of the empty scene: the
// frame is compared three times (as it is, brightened, darkened) with the
// blurred snapshot, the large blobs outlined, the background filled from
// the top corners and the fill blurred into the matte.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "background/exposure.h"
#include "background/segmenter.h"
#include "session/geometry.h"

namespace quexal::core {

class ReferenceDifferencing final : public Segmenter {
public:
    explicit ReferenceDifferencing(const FrameGeometry& geometry) : geometry_(geometry) {}

    // Takes `image` (the frame, top row first) as the empty scene.
    void takeReference(const cv::Mat& image);
    // Drops the snapshot (the segmenter is then not ready).
    void dropReference() { hasReference_ = false; }

    // Follow the camera's exposure changes since the snapshot before
    // comparing (off: the plain comparison).
    void setExposureCompensation(bool on) { exposureCompensation_ = on; }

    bool ready() const override { return hasReference_; }
    Matte segment(const cv::Mat& frame, int32_t cutLine) override;
    void reset() override;
    bool allocate() override;
    void release() override;

    // The blurred snapshot and its +20 / -20 variants, and the last matte.
    const cv::Mat& reference() const { return reference_; }
    const cv::Mat& referenceBright() const { return referenceBright_; }
    const cv::Mat& referenceDark() const { return referenceDark_; }
    const cv::Mat& matte() const { return matte_; }

private:
    struct References {
        const cv::Mat &plain, &bright, &dark;
    };
    References comparisonReferences();

    const FrameGeometry& geometry_;
    bool hasReference_ = false;
    bool exposureCompensation_ = false;
    bkg::ExposureTracker exposure_;
    cv::Mat blurred_, differences_, matte_;  // blurred frame, union of differences, matte
    cv::Mat reference_, referenceBright_, referenceDark_;
    // `matte_` holds the matte of a frame that found enough background.
    bool matteValid_ = false;
};

}  // namespace quexal::core
