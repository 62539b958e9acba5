#include "effects/fire/fire_effect.h"
#include "quexal/quexal.h"

namespace quexal::core {

// Steps run ahead of the first fire frame after each initialisation, so that
// it shows a fully grown fire.
constexpr int32_t kFireWarmupSteps = 100;

bool FireEffect::allocate() {
    try {
        routine_.SetSize(geometry_.width, geometry_.height);
    } catch (...) {
        return false;  // the old map stays, and with it a size that refuses
    }
    sized_ = true;
    return true;
}

// The generator is not part of the map: it runs on across sizes.
void FireEffect::release() {
    routine_.heat = {};
    routine_.rowStart = {};
    sized_ = false;
}

int FireEffect::process(uint8_t* frame, PixelFormat format) {
    if (!sized_ && !allocate()) return QX_FIRE_NOT_READY;
    // The map always has the size of the last successful initialisation,
    // which is the frame size.
    if (routine_.width != geometry_.width || routine_.height != geometry_.height)
        return QX_FIRE_NOT_READY;
    if (start_ == FireStart::GrowFirst) {
        routine_.Run(kFireWarmupSteps);
        start_ = FireStart::Running;
    }
    routine_.Render(frame, geometry_.rowOrder(), bytesPerPixel(format));
    return QX_DONE;
}

}  // namespace quexal::core
