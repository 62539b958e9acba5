// One stream's effect for a plugin host: the family's settings as texts and
// numbers (effect_params.h), a session of its own, and the mapping of the
// settings onto the library's calls. Frames are the 4-byte pixels 32-bit
// hosts keep (BGRA, BGRX), top row first, handed to the library as they are.
//
// A setting takes effect from the next frame. A bad one (an unknown name, a
// picture that cannot be read, a number out of range) leaves the frames
// unchanged until it is put right, and is reported once through the
// instance's reporter, as plugin hosts expect: never an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effect_params.h"
#include "quexal/quexal.hpp"

namespace quexal::host {

// Receives one line for a user, without the plugin's name.
using Reporter = std::function<void(const std::string&)>;

class Effect {
public:
    static std::unique_ptr<Effect> create(Family family, std::string dataFolder, Reporter report);
    virtual ~Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const FamilyInfo& info() const { return info_; }

    void setText(int index, std::string_view value);
    void setNumber(int index, double value);
    const std::string& text(int index) const { return values_.at(index).text; }
    double number(int index) const { return values_.at(index).number; }

    // Prepares the session for frames of width x height (it reads the
    // face cascades: a host may do it off its frame thread). False, after
    // reporting it, when the library refuses.
    bool start(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Runs the effect on one frame of width x height (a new size starts
    // the session again). True when the frame was changed. With `input`,
    // a separate frame of the same size, the picture is read from there and
    // `frame` is written whole: the effect's output, or else the input.
    bool process(uint8_t* frame, int width, int height, const uint8_t* input = nullptr);

    // Background: the next frame is the empty scene, whatever `reference` says.
    virtual void snapshot() {}

protected:
    Effect(Family family, std::string dataFolder, Reporter report);

    // The family's work on a frame of the session's size; true when written.
    virtual bool apply(uint8_t* frame) = 0;
    // Called after the session was (re)initialised for a new size.
    virtual void restarted() {}

    // True once after the parameter was set to a new value.
    bool takeChange(int index);
    // Reports `message` unless it is what was last reported under `topic`;
    // settle(topic) forgets it, so that the next problem is told again.
    void problem(const std::string& topic, const std::string& message);
    void settle(const std::string& topic);
    // The value of a Choice parameter, or nothing after reporting it.
    bool choice(int index, int32_t& value);
    // A refusal of the library's, reported under the call's name.
    bool accepted(const char* call, int32_t code);

    Session session_;
    int width_ = 0, height_ = 0;
    // The picture of the frame being processed: its separate input, or the
    // frame itself. Calls that only read a frame take this one.
    const uint8_t* picture_ = nullptr;

private:
    struct Value {
        std::string text;
        double number = 0.0;
        bool changed = true;
    };
    const FamilyInfo& info_;
    std::string dataFolder_;
    Reporter report_;
    std::vector<Value> values_;
    std::map<std::string, std::string, std::less<>> reported_;
    bool started_ = false;
    bool ready_ = false;  // the last init was accepted
};

}  // namespace quexal::host
