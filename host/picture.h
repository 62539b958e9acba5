// Pictures named by a path in a plugin's settings.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace quexal::host {

// The picture at `path`, 8 bits a channel, with OpenCV's imread flags; empty
// with `error` set to a line for a user when it cannot be read.
cv::Mat readPicture(const std::string& path, int flags, std::string& error);

// Whether `path` names a file OpenCV reads as a picture (else it may be a video).
bool isPictureFile(const std::string& path);

}  // namespace quexal::host
