/*
 * Runs one stream's effect on 4-byte BGRA frames through a session of its own. Colour, Lens and
 * Fire are defined here, while create builds Mask and Background through their own makers. process
 * starts the session on the first frame and on each new size, points the library at a separate
 * input frame when given, lets the subclass's apply write, then clears the input. Settings are
 * held with change flags that subclasses consume once, and problems reach the reporter once per
 * topic until settled.
 */
#include "effect.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "effect_families.h"

namespace quexal::host {

// The hosts' frames: BGRA or BGRX.
constexpr std::size_t kHostPixelBytes = 4;

Effect::Effect(Family family, std::string dataFolder, Reporter report)
    : info_(familyInfo(family)),
      dataFolder_(std::move(dataFolder)),
      report_(std::move(report)),
      values_(info_.params.size()) {
    session_.setPixelFormat(PixelFormat::Bgra);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Values start at the family's defaults and, by the struct's default, flagged as changed,
        // so takeChange reports each parameter once on first use.
        values_[i].text = defaultText(info_.params[i]);
        values_[i].number = info_.params[i].defaultNumber;
    }
}

void Effect::setText(int index, std::string_view value) {
    Value& slot = values_.at(index);
    if (slot.text == value) return;  // hosts such as MLT set every parameter every frame
    slot.text = value;
    slot.changed = true;
}

void Effect::setNumber(int index, double value) {
    Value& slot = values_.at(index);
    // Exact comparison: setting the same number again raises no change.
    if (slot.number == value) return;
    slot.number = value;
    slot.changed = true;
}

bool Effect::takeChange(int index) {
    // Returns the flag as it was and clears it.
    return std::exchange(values_.at(index).changed, false);
}

void Effect::problem(const std::string& topic, const std::string& message) {
    // A new topic is reported. The same message again under a topic is not, while a different one
    // replaces it and is reported.
    auto [entry, added] = reported_.try_emplace(topic, message);
    if (!added && entry->second == message) return;
    entry->second = message;
    if (report_) report_(message);
}

void Effect::settle(const std::string& topic) {
    reported_.erase(topic);
}

bool Effect::choice(int index, int32_t& value) {
    const ParamInfo& param = info_.params[index];
    const std::string& name = values_.at(index).text;
    // A result of 1 means the name is in the family's list; settling then lets a later bad name be
    // reported again.
    if (qx_value_of(param.list, name.c_str(), &value) == 1) {
        settle(param.name);
        return true;
    }
    problem(param.name, std::string("unknown ") + param.name + " \"" + name + "\" (takes " +
                            namesText(param.list) + "); frames pass unchanged");
    return false;
}

bool Effect::accepted(const char* call, int32_t code) {
    if (code == QX_DONE) {
        settle(call);
        return true;
    }
    problem(call, std::string("qx_") + call + " answered " + std::to_string(code) + ": " +
                      resultText(call, code));
    return false;
}

bool Effect::start(int width, int height) {
    // The size and started_ are recorded even when init fails, so process keeps passing frames of
    // that size unchanged without retrying init until the size changes.
    width_ = width;
    height_ = height;
    started_ = true;
    ready_ =
        session_.valid() && session_.init(dataFolder_.c_str(), width, height, RowOrder::TopDown);
    if (!ready_) {
        problem("init", "qx_init refused " + std::to_string(width) + "x" + std::to_string(height) +
                            " with the data folder \"" + dataFolder_ +
                            "\": " + resultText("init", QX_INIT_REFUSED));
        return false;
    }
    settle("init");
    restarted();
    return true;
}

bool Effect::process(uint8_t* frame, int width, int height, const uint8_t* input) {
    if (frame == nullptr || width <= 0 || height <= 0) return false;
    // An input equal to frame is processed in place.
    const bool apart = input != nullptr && input != frame;
    bool written = false;
    // The first frame, or a frame of a new size, goes through start; a refused start still reaches
    // the copy below.
    if ((started_ && width == width_ && height == height_) || start(width, height)) {
        if (apart) qx_set_input(session_.handle(), input);
        picture_ = apart ? input : frame;
        written = ready_ && apply(frame);
        picture_ = nullptr;
        qx_set_input(session_.handle(), nullptr);  // an apply that made no call leaves none
    }
    // The copy covers width x height x 4 contiguous bytes, for example 308160 bytes at 321x240.
    if (!written && apart)
        std::memcpy(frame, input, static_cast<std::size_t>(width) * height * kHostPixelBytes);
    return written;
}

namespace {

class ColourEffect final : public Effect {
public:
    ColourEffect(std::string dataFolder, Reporter report)
        : Effect(Family::Colour, std::move(dataFolder), std::move(report)) {}

private:
    bool apply(uint8_t* frame) override {
        int32_t mode = 0;
        // choice has already reported the unknown mode name; the frame stays as it is.
        if (!choice(colour_param::Mode, mode)) return false;
        return accepted("process_color", qx_process_color(session_.handle(), frame, mode));
    }
};

class LensEffect final : public Effect {
public:
    LensEffect(std::string dataFolder, Reporter report)
        : Effect(Family::Lens, std::move(dataFolder), std::move(report)) {}

private:
    bool apply(uint8_t* frame) override {
        int32_t mode = 0;
        if (!choice(lens_param::Mode, mode)) return false;
        return accepted("process_lens", qx_process_lens(session_.handle(), frame, mode));
    }
};

class FireEffect final : public Effect {
public:
    FireEffect(std::string dataFolder, Reporter report)
        : Effect(Family::Fire, std::move(dataFolder), std::move(report)) {}

private:
    bool apply(uint8_t* frame) override {
        return accepted("process_fire", qx_process_fire(session_.handle(), frame));
    }
};

}  // namespace

std::unique_ptr<Effect> Effect::create(Family family, std::string dataFolder, Reporter report) {
    switch (family) {
        case Family::Colour:
            return std::make_unique<ColourEffect>(std::move(dataFolder), std::move(report));
        case Family::Lens:
            return std::make_unique<LensEffect>(std::move(dataFolder), std::move(report));
        case Family::Fire:
            return std::make_unique<FireEffect>(std::move(dataFolder), std::move(report));
        case Family::Mask: return makeMaskEffect(std::move(dataFolder), std::move(report));
        case Family::Background:
            return makeBackgroundEffect(std::move(dataFolder), std::move(report));
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

}  // namespace quexal::host
