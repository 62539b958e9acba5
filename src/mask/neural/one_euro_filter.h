// The one-euro filter (Casiez, Roussel and Vogel, CHI 2012): a first-order
// low-pass filter whose cut-off rises with the signal's speed, so that a
// value at rest is held steady and a value in motion is followed closely.
#pragma once

#include <cmath>
#include <numbers>

namespace quexal::core {

struct OneEuroSettings {
    float minCutoff;         // Hz: the cut-off at rest (lower is steadier)
    float speedGain;         // the cut-off's rise per unit of speed (higher lags less)
    float derivativeCutoff;  // Hz: the cut-off of the speed estimate
};

class OneEuroFilter {
public:
    // The filtered value of a new sample, `rate` samples a second. Speeds
    // are measured in `unit`s of the sample (a face's size, say), so that
    // one setting suits signals of every scale.
    float step(float sample, float rate, const OneEuroSettings& settings, float unit = 1.0f) {
        if (!primed_) {
            primed_ = true;
            value_ = sample;
            speed_ = 0.0f;
            return value_;
        }
        const float rawSpeed = (sample - value_) * rate;
        speed_ += smoothing(settings.derivativeCutoff, rate) * (rawSpeed - speed_);
        const float cutoff = settings.minCutoff + settings.speedGain * std::fabs(speed_) / unit;
        value_ += smoothing(cutoff, rate) * (sample - value_);
        return value_;
    }
    void reset() { primed_ = false; }

private:
    // The weight of a new sample for a first-order filter with this cut-off.
    static float smoothing(float cutoff, float rate) {
        const float tau = 1.0f / (2.0f * std::numbers::pi_v<float> * cutoff);
        return 1.0f / (1.0f + tau * rate);
    }

    bool primed_ = false;
    float value_ = 0.0f;
    float speed_ = 0.0f;
};

}  // namespace quexal::core
