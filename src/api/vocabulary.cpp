// The vocabulary calls: the names, ranges and texts hosts show their users,
// kept here once so that no host declares its own copy.
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "mask/mask_kinds.h"
#include "quexal/quexal.h"
#include "session/options.h"

namespace quexal::core {
namespace {

// The order of each table is the order qx_names hands out, and so the order of Python enum members
// and message text. Names are matched without regard to case by qx_value_of, so "Sepia" finds
// sepia.
constexpr QxName kColourModes[] = {
    {"negative", QX_COLOR_NEGATIVE, "Negative: every channel inverted"},
    {"grey", QX_COLOR_GREY, "Grey"},
    {"glow", QX_COLOR_GLOW, "Glow: a soft bright haze"},
    {"softgrey", QX_COLOR_SOFT_GREY, "Soft grey: a grey glow over the picture"},
    {"sepia", QX_COLOR_SEPIA, "Sepia"},
};

constexpr QxName kLensModes[] = {
    {"swirl", QX_LENS_SWIRL, "Swirl: the middle twisted round"},
    {"mirror", QX_LENS_MIRROR, "Mirror: the left half mirrored onto the right"},
    {"funnel", QX_LENS_FUNNEL, "Funnel: the middle drawn inwards, sharply"},
    {"bulge", QX_LENS_BULGE, "Bulge: the middle swells, as through a fisheye"},
    {"magnify", QX_LENS_MAGNIFY, "Magnify: the middle swells strongly, as under a magnifier"},
    {"stretch", QX_LENS_STRETCH,
     "Stretch: the middle stretched along each axis into a square block"},
    {"pinch", QX_LENS_PINCH, "Pinch: the middle drawn inwards, gently"},
};

// The first entry is the registered picture, not an eye band; the Python side filters it out of
// Eyes and namesText.
constexpr QxName kMaskModes[] = {
    {"none", QX_MASK_DRAW_PICTURE, "the registered picture, no eye band"},
    {"pixelate", QX_MASK_PIXELATE_EYES, "the eye band pixelated"},
    {"blur", QX_MASK_BLUR_EYES, "the eye band blurred"},
};

// The mask kinds as names, built from the one table of kinds and sizes.
constexpr auto kMaskKindNames = [] {
    // Sized from kMaskKinds at compile time, so a kind added there appears here without an edit.
    // The array is value-initialised first because a constexpr evaluation needs every element set
    // before the loop overwrites them.
    std::array<QxName, std::size(kMaskKinds)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = {kMaskKinds[i].name, kMaskKinds[i].kind, kMaskKinds[i].description};
    return names;
}();

constexpr QxName kSegmentations[] = {
    {"reference", QX_SEGMENTATION_REFERENCE,
     "differences from a snapshot of the empty scene (a still camera and steady light)"},
    {"person", QX_SEGMENTATION_PERSON,
     "neural person segmentation: no snapshot, the camera may move and the light change"},
};

constexpr QxName kFaceDetectors[] = {
    {"cascades", QX_FACE_DETECTOR_CASCADES,
     "Haar cascades and a feature tracker: one upright face in good light"},
    {"neural", QX_FACE_DETECTOR_NEURAL,
     "neural detector and 468 landmarks: faces turned, tilted, dim or partly covered"},
};

// The spans view static tables, so they stay valid for the life of the program. An unknown list
// gives an empty span: qx_names then answers null with a count of 0, and qx_value_of finds
// nothing.
std::span<const QxName> namesOf(int32_t list) {
    switch (list) {
        case QX_NAMES_COLOR_MODES: return kColourModes;
        case QX_NAMES_LENS_MODES: return kLensModes;
        case QX_NAMES_MASK_KINDS: return kMaskKindNames;
        case QX_NAMES_MASK_MODES: return kMaskModes;
        case QX_NAMES_SEGMENTATIONS: return kSegmentations;
        case QX_NAMES_FACE_DETECTORS: return kFaceDetectors;
        default: return {};
    }
}

// Lengths are compared first, then each char through tolower with an unsigned char cast, which
// avoids undefined behaviour on negative chars; "GREY" and "grey" are equal, "grey" and "greys"
// are not.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One line per refusal a call can answer. Codes shared by every call (1)
// come from kDone; a code no entry names gets kUnknownCode.
struct ResultText {
    // Compared to the caller's C string by content, not by pointer, since the string_view
    // comparison builds a view of that string.
    std::string_view call;
    int32_t code;
    const char* text;
};

// Both are static strings, so the pointers qx_result_text returns stay valid and must not be
// freed.
constexpr const char* kDone = "done";
constexpr const char* kUnknownCode = "refused (a code this library does not give for that call)";

// Lookup is by the (call, code) pair, so one code can read differently per call:
// QX_SET_BKG_REFUSED has separate texts for set_bkg and set_bkg_blur. The first matching entry
// wins.
constexpr ResultText kResultTexts[] = {
    {"init", QX_INIT_REFUSED,
     "refused: a size not positive or too large, or no QXdata with both face cascades in the "
     "data folder"},
    {"process_mask", QX_MASK_NOT_READY,
     "not ready: no mask picture registered since the last init (the eye bands need one too)"},
    {"process_lens", QX_LENS_BAD_MODE, "unknown lens mode"},
    {"process_lens", QX_LENS_NOT_READY, "not initialised"},
    {"process_color", QX_COLOR_BAD_MODE, "unknown colour mode"},
    {"process_color", QX_COLOR_NOT_READY, "not initialised"},
    {"process_fire", QX_FIRE_NOT_READY, "not initialised"},
    {"process_bkg", QX_BKG_LITTLE_BACKGROUND,
     "written, but less than 15 % of the frame was background"},
    {"process_bkg", QX_BKG_NO_SOURCE, "no background source, or the video gave no frame"},
    {"process_bkg", QX_BKG_NO_REFERENCE,
     "no snapshot of the empty scene (or, with the person segmentation, its model cannot be "
     "loaded)"},
    {"set_bkg", QX_SET_BKG_REFUSED,
     "refused: no snapshot of the empty scene yet (or the person model cannot be loaded), an "
     "unknown source type, an empty picture, or a video that cannot be opened"},
    {"set_bkg_blur", QX_SET_BKG_REFUSED,
     "refused: not initialised, or no snapshot of the empty scene yet (or the person model "
     "cannot be loaded)"},
    {"set_bkg_blur", QX_BKG_BLUR_OUT_OF_RANGE, "blur strength out of its range 1..100"},
    {"get_bkg_snapshot", QX_SNAPSHOT_REFUSED,
     "refused: not initialised, or a frame of another size"},
    {"set_mask_image", QX_MASK_IMAGE_NOT_READY, "not initialised"},
    {"set_mask_image", QX_MASK_IMAGE_BAD,
     "refused: a bad magic, an unknown kind, a size that does not fit the kind, or no pixels"},
    {"set_mask_image", QX_MASK_IMAGE_NO_MEMORY, "the picture could not be stored"},
    {"test_mask_image", QX_TEST_MASK_BAD_MAGIC, "bad magic"},
    {"test_mask_image", QX_TEST_MASK_BAD_KIND, "unknown mask kind"},
    {"test_mask_image", QX_TEST_MASK_BAD_SIZE, "a size that does not fit the mask kind"},
    {"check_dinamic_bkg", 0, "always 0"},
    {"set_option", QX_OPTION_UNKNOWN, "unknown option"},
    {"set_option", QX_OPTION_OUT_OF_RANGE, "value out of the option's range"},
};

// Gives 0 to 15, or -1 for anything else; letters are lower-cased first, so 'C' and 'c' both give
// 12.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace
}  // namespace quexal::core

using namespace quexal::core;

extern "C" {

// count may be null; when given, it is written even for an unknown list, where it becomes 0.
QX_EXPORT const QxName* QX_API qx_names(int32_t list, int32_t* count) {
    const std::span<const QxName> names = namesOf(list);
    if (count != nullptr) *count = static_cast<int32_t>(names.size());
    return names.empty() ? nullptr : names.data();
}

// Answers 1 at the first entry matching without regard to case, else 0; value is left untouched on
// 0 and may be null just to test a name.
QX_EXPORT int32_t QX_API qx_value_of(int32_t list, const char* name, int32_t* value) {
    if (name == nullptr) return 0;
    for (const QxName& entry : namesOf(list)) {
        if (!equalIgnoringCase(entry.name, name)) continue;
        if (value != nullptr) *value = entry.value;
        return 1;
    }
    return 0;
}

// The pointer is the static table itself, never null; count may be null.
QX_EXPORT const QxOption* QX_API qx_options(int32_t* count) {
    if (count != nullptr) *count = static_cast<int32_t>(std::size(kOptions));
    return kOptions;
}

QX_EXPORT int32_t QX_API qx_mask_picture_size(int32_t kind, int32_t* width, int32_t* height) {
    const MaskKindInfo* info = findMaskKind(kind);
    // For an unknown kind, width and height are left untouched.
    if (info == nullptr) return QX_TEST_MASK_BAD_KIND;
    if (width != nullptr) *width = info->width;
    if (height != nullptr) *height = info->height;
    return QX_DONE;
}

QX_EXPORT const char* QX_API qx_result_text(const char* call, int32_t code) {
    // QX_DONE is checked before the call name, so it reads "done" for any call, even a null or
    // unknown one.
    if (code == QX_DONE) return kDone;
    if (call == nullptr) return kUnknownCode;
    for (const ResultText& entry : kResultTexts)
        if (entry.call == call && entry.code == code) return entry.text;
    return kUnknownCode;
}

// Accepts six hex digits, bare or after one "#", "0x" or "0X". Only one prefix is stripped, so
// "#0x123456" leaves eight characters and fails, as does "#" alone. On failure rgb is left
// untouched.
QX_EXPORT int32_t QX_API qx_parse_color(const char* text, int32_t* rgb) {
    if (text == nullptr) return 0;
    std::string_view digits = text;
    if (digits.starts_with('#'))
        digits.remove_prefix(1);
    else if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    constexpr std::size_t kColourDigits = 6;
    if (digits.size() != kColourDigits) return 0;
    int32_t value = 0;
    for (char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) return 0;
        // Six digits top out at 0xFFFFFF, so the sum cannot overflow. For "#FF8000": 15, 255,
        // 4088, 65408, 1046528, 16744448, which is 0xFF8000.
        value = value * 16 + digit;
    }
    if (rgb != nullptr) *rgb = value;
    return 1;
}

// Swaps the first and third bytes; any bits above the low 24 are dropped by the masks. For
// 0xFF8000: red 0xFF, green 0x80, blue 0x00, giving 0x0080FF.
QX_EXPORT int32_t QX_API qx_halo_color(int32_t rgb) {
    const int32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return blue << 16 | green << 8 | red;
}

}  // extern "C"
