// A session: one stream's frame geometry and one object per effect family,
// plus the few rules that tie the families together. The C ABI hands each
// call to one member operation; a session is used by one thread at a time,
// and shares nothing mutable with other sessions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "background/background.h"
#include "effects/colour/colour_effect.h"
#include "effects/fire/fire_effect.h"
#include "effects/lens/lens_effect.h"
#include "mask/face_mask.h"
#include "session/bgra_bridge.h"
#include "session/geometry.h"

namespace quexal::core {

// Cascade file names, joined directly to the host's data path.
#if defined(_WIN32)
inline constexpr const char* kFaceCascadeFile = "\\QXdata\\haarcascade_frontalface_alt.xml";
inline constexpr const char* kEyeCascadeFile = "\\QXdata\\eye_8.xml";
#else
inline constexpr const char* kFaceCascadeFile = "/QXdata/haarcascade_frontalface_alt.xml";
inline constexpr const char* kEyeCascadeFile = "/QXdata/eye_8.xml";
#endif

// Path, file name and terminating zero must fit this many bytes.
inline constexpr std::size_t kCascadePathCapacity = 512;

// What the effects may do: nothing, everything but the mask, or everything.
enum class Readiness {
    NotReady,   // no successful init (or the last one refused)
    Ready,      // initialised, no mask picture
    MaskReady,  // initialised with a mask picture
};

// When the working buffers are allocated: all at init (so that init can
// refuse a size memory cannot hold), or each effect's at its first use.
enum class BufferPolicy { AtInit, OnFirstUse };

class Session {
public:
    explicit Session(BufferPolicy policy = BufferPolicy::OnFirstUse);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int init(const char* path, int32_t width, int32_t height);

    int setMaskImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                     int32_t magic);
    static int testMaskImage(int32_t width, int32_t height, int32_t kind, int32_t magic);
    int processMask(uint8_t* frame, int32_t mode);

    int getBkgSnapshot(const uint8_t* frame, int32_t width, int32_t height);
    int setBkg(const void* source, int32_t type, int32_t width, int32_t height);
    int setBkgBlur(int32_t strength);
    int processBkg(uint8_t* frame, int32_t halo, int32_t haloColor, int32_t cutLine);

    int processLens(uint8_t* frame, int32_t mode);
    int processColor(uint8_t* frame, int32_t mode);
    int processFire(uint8_t* frame);

    // The host's separate input frame for the next effect call only
    // (qx_set_input); null for none.
    void setInput(const uint8_t* input) { input_ = input; }

    // Sets a known option to a value already checked against its range
    // (session/options.h); answers QX_OPTION_SET.
    int setOption(std::string_view name, int32_t value);

    // A successful init has prepared every effect for the current size.
    bool initialised() const { return initialised_; }
    // Drops every effect's buffers, as an init that ran out of memory
    // leaves them: the effects refuse until the next successful init.
    void releaseBuffers();

    FrameGeometry geometry;
    Readiness readiness() const { return readiness_; }
    // The cascades were loaded by an init; until then every init tries.
    bool cascadesLoaded() const { return cascadesLoaded_; }
    const char* faceCascadeFile = kFaceCascadeFile;
    const char* eyeCascadeFile = kEyeCascadeFile;

    FaceMask face{geometry};
    Background background{geometry};
    ColourEffect colour{geometry};
    LensEffect lens{geometry};
    FireEffect fire{geometry};

    PixelFormat pixelFormat() const { return pixelFormat_; }

private:
    bool allocateAll();
    // Runs `effect` on the frame as the effects without a 4-byte path take
    // it: the frame itself, or its packed BGR through the bridge.
    template <typename Effect>
    int onBgr(uint8_t* frame, int refusal, Effect&& effect) {
        if (pixelFormat_ == PixelFormat::Bgr) return effect(frame);
        return bridge_.run(frame, geometry, refusal, effect);
    }

    // The next call's input, taken once: the frame itself when none was set.
    const uint8_t* takeInput(uint8_t* frame);
    // Fills the frame from a separate input; nothing when they are the same
    // or no size was ever accepted (then every effect refuses).
    void copyInput(const uint8_t* input, uint8_t* frame) const;
    // Both: the effects that work on the frame in place start from the input.
    void inputIntoFrame(uint8_t* frame);

    PixelFormat pixelFormat_ = PixelFormat::Bgr;
    const uint8_t* input_ = nullptr;
    BgraBridge bridge_;
    BufferPolicy policy_;
    Readiness readiness_ = Readiness::NotReady;
    bool cascadesLoaded_ = false;
    bool initialised_ = false;
};

// The session behind the exports.
Session& theContext();

}  // namespace quexal::core
