// The fire effect: a heat map drawn through a palette, grown for a while
// before the first frame after each initialisation.
#pragma once

#include <cstdint>

#include "effects/fire/fire_routine.h"
#include "core/pixel_rows.h"
#include "session/geometry.h"

namespace quexal::core {

// Where the fire is in its life since the last initialisation.
enum class FireStart {
    GrowFirst,  // the next frame grows the map before it is drawn
    Running,
};

class FireEffect {
public:
    explicit FireEffect(const FrameGeometry& geometry) : geometry_(geometry) {}

    // A new size: the next frame starts from a fresh map and grows it first.
    void reset() { start_ = FireStart::GrowFirst; }
    bool allocate();  // a zeroed map of the frame size; false when memory is short
    void release();
    int process(uint8_t* frame, PixelFormat format);

    FireStart start() const { return start_; }
    const CFireRoutine& routine() const { return routine_; }

private:
    CFireRoutine routine_;  // its generator belongs to this session alone
    FireStart start_ = FireStart::GrowFirst;
    bool sized_ = false;  // the map was made since the last release
    const FrameGeometry& geometry_;
};

}  // namespace quexal::core
