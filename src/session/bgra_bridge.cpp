/*
 * Moves a four-byte frame into the bridge's packed BGR image and back, leaving each pixel's fourth
 * byte as it was.
 */
#include "session/bgra_bridge.h"

#include "core/pixel_rows.h"

namespace quexal::core {

bool BgraBridge::load(const uint8_t* frame, const FrameGeometry& geometry) {
    if (!geometry.accepted()) return false;
    try {
        // Allocation failure in ensureImage is caught here, so load answers false and run returns
        // its refusal with the frame unchanged.
        ensureImage(bgr_, geometry.size(), CV_8UC3);
    } catch (...) {
        return false;
    }
    bgraToBgr(frame, bgr_.data, static_cast<int>(bgr_.total()));
    return true;
}

void BgraBridge::store(uint8_t* frame) const {
    // The frame is both the source of the fourth bytes and the destination, so each pixel keeps
    // its own fourth byte.
    bgrToBgra(bgr_.data, frame, frame, static_cast<int>(bgr_.total()));
}

}  // namespace quexal::core
