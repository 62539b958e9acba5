// A cascade as the detection uses it: the file parsed once for the whole
// process and shared read-only, and each user's own scan over it. The
// faster scan (same windows as OpenCV's classifier, a quarter of the time)
// runs whenever the file is one it reads, boosted Haar stumps like every
// cascade in the data folder; OpenCV's classifier, which decides whether a
// file is a cascade at all, scans the others.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "mask/cascade/haar_cascade.h"

namespace quexal::core {

// A cascade file that OpenCV loads as a cascade, as read once.
struct ParsedCascade {
    std::string path;
    std::shared_ptr<const HaarModel> scan;  // empty: OpenCV's own scan then
};

// The parsed cascade at `path`, shared by every session and worker that
// holds it (the file is read again once nobody does, or when it changed);
// nothing when OpenCV cannot load the file as a cascade. Safe from any thread.
std::shared_ptr<const ParsedCascade> sharedCascade(const std::string& path);

// One user's search: neither it nor OpenCV's classifier may be used by two
// threads at once, so each user has its own over the shared parse.
class CascadeSearch {
public:
    // False (and empty) when OpenCV cannot load the file as a cascade.
    bool load(const std::string& path);
    void clear() { *this = CascadeSearch(); }
    bool empty() const { return parsed_ == nullptr; }
    bool fast() const { return !scan_.empty(); }
    // Leaves the search to OpenCV's classifier alone (the reference the
    // tests compare the faster scan with).
    void dropFastScan();
    // The shared parse this search reads (tests check the sharing).
    const ParsedCascade* parsed() const { return parsed_.get(); }

    // Every window the cascade accepts, ungrouped (minimum neighbours 0),
    // sorted in scan order so that the result does not depend on threading.
    void find(const cv::Mat& gray, double scaleStep, cv::Size minWindow,
              std::vector<cv::Rect>& windows);

private:
    bool loadClassifier();

    std::shared_ptr<const ParsedCascade> parsed_;
    cv::CascadeClassifier classifier_;  // loaded only where OpenCV scans
    HaarCascade scan_;
};

}  // namespace quexal::core
