// The cascade face detector and its eye searches.
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/numeric.h"
#include "core/side_by_side.h"
#include "mask/cascade_detector.h"
#include "mask/face_geometry.h"

namespace quexal::core {
namespace {

constexpr double kFaceScaleStep = 1.5;
constexpr double kEyeScaleStep = 1.1;
const cv::Size kEyeMinWindow(8, 8);

// One eye search: the crop enlarged twice, then its raw eye windows.
struct EyeSearch {
    CascadeSearch* cascade;
    const cv::Mat* crop;
    cv::Mat* large;
    std::vector<cv::Rect>* windows;

    void run() const {
        cv::resize(*crop, *large, large->size(), 0, 0, cv::INTER_AREA);
        cascade->find(*large, kEyeScaleStep, kEyeMinWindow, *windows);
    }
};

// The two eye searches are independent; each has its own cascade (a cascade
// may not be used by two threads at once), crop and window list, so the
// image-right one runs beside the image-left one, one core each. Their
// windows are sorted, so the outcome is the same as one after the other.
void searchBothEyes(const EyeSearch& imageLeft, const EyeSearch& imageRight, bool together) {
    if (together && !imageRight.cascade->empty()) {
        runSideBySide([&imageRight] { imageRight.run(); }, [&imageLeft] { imageLeft.run(); });
        return;
    }
    imageRight.run();
    imageLeft.run();
}

// Cuts a region of the grey frame and keeps a twice-enlarged copy beside
// it; false when the region is empty or not inside the frame.
bool cutEyeRegion(const cv::Mat& gray, const cv::Rect& region, cv::Mat& crop, cv::Mat& large) {
    if (region.width <= 0 || region.height <= 0) return false;
    if ((region & cv::Rect(0, 0, gray.cols, gray.rows)) != region) return false;
    gray(region).copyTo(crop);
    large.create(region.height * 2, region.width * 2, CV_8UC1);
    return true;
}

// The reduced detection size: the frame size over the detection scale, the
// quotient in double precision, rounded halves to even.
cv::Size reducedSize(cv::Size full, float scale) {
    return {roundHalfEven(full.width / static_cast<double>(scale)),
            roundHalfEven(full.height / static_cast<double>(scale))};
}

}  // namespace

bool CascadeDetector::load(const std::string& facePath, const std::string& eyePath) {
    if (facePath.empty() || eyePath.empty() || !faceCascade_.load(facePath) ||
        !eyeCascade_.load(eyePath) || !rightEyeCascade_.load(eyePath)) {
        clear();
        return false;
    }
    facePath_ = facePath;
    eyePath_ = eyePath;
    return true;
}

void CascadeDetector::clear() {
    for (CascadeSearch* c : {&faceCascade_, &eyeCascade_, &rightEyeCascade_}) c->clear();
    facePath_.clear();
    eyePath_.clear();
}

bool CascadeDetector::scansFast() const {
    return faceCascade_.fast() && eyeCascade_.fast() && rightEyeCascade_.fast();
}

void CascadeDetector::dropFastScans() {
    for (CascadeSearch* c : {&faceCascade_, &eyeCascade_, &rightEyeCascade_}) c->dropFastScan();
}

cv::Size CascadeDetector::minFaceWindow() const {
    if (minFacePermille_ == kDefaultMinFacePermille)
        return {geometry_.width / 6, geometry_.height / 6};
    const int32_t side = truncToInt(static_cast<double>(geometry_.width) * minFacePermille_ /
                                    (1000.0 * static_cast<double>(scale_)));
    return {side, side};
}

bool CascadeDetector::allocate() {
    if (!geometry_.accepted()) return false;
    const cv::Size full = geometry_.size();
    if (!gray_.empty() && gray_.size() == full) return true;
    try {
        ensureImage(gray_, full, CV_8UC1);
        ensureImage(smallGray_, reducedSize(full, scale_), CV_8UC1);
        return true;
    } catch (...) {
        release();
        return false;
    }
}

void CascadeDetector::release() {
    for (cv::Mat* m : {&gray_, &smallGray_, &leftCrop_, &rightCrop_, &leftLarge_, &rightLarge_})
        m->release();
}

DetectStage CascadeDetector::detect(const uint8_t* frame, FaceRecord& face) {
    if (frame == nullptr || !allocate()) return DetectStage::NoFace;

    geometry_.frameToGray(frame, gray_);
    cv::resize(gray_, smallGray_, smallGray_.size(), 0, 0, cv::INTER_AREA);
    cv::equalizeHist(smallGray_, smallGray_);

    try {
        if (!faceCascade_.empty()) {
            faceCascade_.find(smallGray_, kFaceScaleStep, minFaceWindow(), faceWindows_);
            const std::optional<Box> box = groupFaceWindows(faceWindows_, scale_);
            if (!box) {
                face.stage = DetectStage::NoFace;
                return DetectStage::NoFace;
            }
            setFaceBand(*box, face);
            face.stage = DetectStage::FaceFound;
        }
        return findEyes(face);
    } catch (...) {
        return DetectStage::NoFace;
    }
}

// The eyes in the band of `face`. An eye not found leaves that eye's
// earlier values in the record, and the answer (one eye) can run ahead of
// the record's stage (a face): both kept on purpose, the driver reads them.
DetectStage CascadeDetector::findEyes(FaceRecord& face) {
    const EyeRegions regions = eyeRegionsOf(face);
    if (!cutEyeRegion(gray_, regions.imageLeft, leftCrop_, leftLarge_)) return DetectStage::NoFace;
    if (!cutEyeRegion(gray_, regions.imageRight, rightCrop_, rightLarge_))
        return DetectStage::NoFace;
    // The image-right search runs even when the image-left one will find
    // nothing; its windows are then not used.
    leftEyeWindows_.clear();
    rightEyeWindows_.clear();
    searchBothEyes({&eyeCascade_, &leftCrop_, &leftLarge_, &leftEyeWindows_},
                   {&rightEyeCascade_, &rightCrop_, &rightLarge_, &rightEyeWindows_},
                   eyeSearchesTogether_);

    if (eyeCascade_.empty()) return face.stage;

    const std::optional<EyeMean> left = meanEyeWindow(leftEyeWindows_, true);
    if (!left) return DetectStage::OneEye;
    const int32_t leftOx = regions.imageLeft.x;
    face.leftEyeHeight = left->bottom - left->top;
    face.leftEyeX = ((left->left + leftOx) + (left->right + leftOx)) / 2 + 3;
    face.leftEyeY = ((left->top + regions.eyeTop) + (left->bottom + regions.eyeTop)) / 2;
    face.stage = DetectStage::OneEye;

    if (rightEyeCascade_.empty())  // one cascade only: the searches take turns
        eyeCascade_.find(rightLarge_, kEyeScaleStep, kEyeMinWindow, rightEyeWindows_);
    const std::optional<EyeMean> right = meanEyeWindow(rightEyeWindows_, false);
    if (!right) return DetectStage::OneEye;
    const int32_t rightOx = regions.imageRight.x;
    face.rightEyeHeight = right->bottom - right->top;
    face.rightEyeX = ((right->left + rightOx) + (right->right + rightOx)) / 2;
    face.rightEyeY = ((right->top + regions.eyeTop) + (right->bottom + regions.eyeTop)) / 2;

    face.eyeDistance = std::abs(face.rightEyeX - face.leftEyeX);
    face.eyeMidX = (face.leftEyeX + face.rightEyeX) / 2;
    face.eyeMidY = (face.leftEyeY + face.rightEyeY) / 2;
    face.faceAngle = angleBetween(face.rightEyeX, face.rightEyeY, face.leftEyeX, face.leftEyeY);
    face.stage = DetectStage::FaceAndEyes;
    return DetectStage::FaceAndEyes;
}

}  // namespace quexal::core
