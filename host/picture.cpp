/*
 * Reads pictures named in a plugin's settings, turning each failure into one line a user can read
 * instead of an exception. A missing file, an imread exception and an undecodable file all end as
 * an empty Mat with error set; pictures deeper than 8 bits are scaled down to 8.
 */
#include "picture.h"

#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

namespace quexal::host {

cv::Mat readPicture(const std::string& path, int flags, std::string& error) {
    std::error_code ec;
    // The error_code overload keeps a permission or path error from throwing; such a path is
    // reported as missing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no such file \"" + path + "\"";
        return {};
    }
    cv::Mat picture;
    try {
        picture = cv::imread(path, flags);
    } catch (const cv::Exception&) {
        picture.release();
    }
    if (picture.empty()) {
        error = "\"" + path + "\" is not a picture OpenCV can read";
        return {};
    }
    // Scales 16-bit samples to 8 bits, e.g. 65535 becomes 255 after saturation.
    if (picture.depth() != CV_8U) picture.convertTo(picture, CV_8U, 1.0 / 256);
    return picture;
}

bool isPictureFile(const std::string& path) {
    try {
        // Asks OpenCV whether a decoder recognises the file; an exception counts as "not a
        // picture", which sends the path to the video reader.
        return cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace quexal::host
