/*
 * Caches parsed cascades for the whole process, keyed by path and checked against the file's size
 * and write time, but holds them only weakly. Each CascadeSearch takes its parse from that cache,
 * then scans with the fast Haar scan when the parse carries a model, or else with its own OpenCV
 * classifier loaded from the same path.
 */
#include "mask/cascade/cascade_search.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "mask/face_geometry.h"

namespace quexal::core {
namespace {

// What identifies the contents of a file between two loads.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
};

// Both queries must succeed; a file without a stamp is parsed on every call and never cached.
std::optional<FileStamp> stampOf(const std::string& path) {
    std::error_code sizeError, timeError;
    FileStamp stamp{std::filesystem::file_size(path, sizeError),
                    std::filesystem::last_write_time(path, timeError)};
    if (sizeError || timeError) return std::nullopt;
    return stamp;
}

bool opencvLoads(const std::string& path) {
    try {
        cv::CascadeClassifier classifier;
        return classifier.load(path) && !classifier.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

// OpenCV's load decides whether the file is a cascade at all; the Haar model is read only after
// that and may be empty.
std::shared_ptr<const ParsedCascade> parse(const std::string& path) {
    if (!opencvLoads(path)) return nullptr;
    return std::make_shared<const ParsedCascade>(ParsedCascade{path, HaarModel::load(path)});
}

struct CacheEntry {
    FileStamp stamp;
    // Weak, so a parse lives only while some search holds it; after that the next call reads the
    // file again.
    std::weak_ptr<const ParsedCascade> parsed;
};

}  // namespace

std::shared_ptr<const ParsedCascade> sharedCascade(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, CacheEntry> cache;
    const std::optional<FileStamp> stamp = stampOf(path);
    // Parsing happens under the lock, so threads asking for the same file at once read it once and
    // share it.
    std::lock_guard lock(mutex);
    if (!stamp) return parse(path);
    CacheEntry& entry = cache[path];
    if (entry.stamp == *stamp)
        if (std::shared_ptr<const ParsedCascade> held = entry.parsed.lock()) return held;
    std::shared_ptr<const ParsedCascade> parsed = parse(path);
    // A failed parse is stored too, but its expired pointer makes the next call try again.
    entry = {*stamp, parsed};
    return parsed;
}

bool CascadeSearch::load(const std::string& path) {
    clear();
    parsed_ = sharedCascade(path);
    if (!parsed_) return false;
    scan_.use(parsed_->scan);
    if (!fast() && !loadClassifier()) {  // OpenCV's own scan then
        clear();
        return false;
    }
    return true;
}

bool CascadeSearch::loadClassifier() {
    if (!classifier_.empty()) return true;
    try {
        return classifier_.load(parsed_->path) && !classifier_.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

void CascadeSearch::dropFastScan() {
    scan_ = HaarCascade();
    // A search that held nothing stays empty; one whose classifier fails to load becomes empty.
    if (!empty() && !loadClassifier()) clear();
}

void CascadeSearch::find(const cv::Mat& gray, double scaleStep, cv::Size minWindow,
                         std::vector<cv::Rect>& windows) {
    windows.clear();
    if (empty()) return;
    if (fast())
        scan_.detectRaw(gray, scaleStep, minWindow, windows);
    else
        classifier_.detectMultiScale(gray, windows, scaleStep, 0, 0, minWindow);
    sortInScanOrder(windows);
}

}  // namespace quexal::core
