/*
 * Describes the settings of each effect family in constant tables, and builds the text hosts show
 * for them from the library's own name lists and option ranges. A family's params span is indexed
 * by the matching *_param enum, so each table's order is part of the interface. The helpers only
 * read the tables and the library's vocabulary, and none of them needs a session.
 */
#include "effect_params.h"

#include <stdexcept>

#include "quexal/quexal.hpp"

namespace quexal::host {
namespace {

// Colour and lens each take a single Choice, whose default is the first name of the library's
// list.
constexpr ParamInfo kColourParams[] = {
    {"mode", ParamKind::Choice, "Colour tone", QX_NAMES_COLOR_MODES},
};

constexpr ParamInfo kLensParams[] = {
    {"mode", ParamKind::Choice, "Distortion", QX_NAMES_LENS_MODES},
};

// Order must match mask_param: MaskEffect reads entries by those indexes, and frei0r hosts set
// them by position.
constexpr ParamInfo kMaskParams[] = {
    {"picture", ParamKind::Path,
     "PNG (with alpha) drawn on the face: 200x190 for hat, glasses and wide, 100x90 for nose "
     "and eyes"},
    {"kind", ParamKind::Choice, "Where the picture sits", QX_NAMES_MASK_KINDS},
    {"eyes", ParamKind::Choice, "Obscure the eye band instead of drawing the picture",
     QX_NAMES_MASK_MODES},
    {"min_face", ParamKind::Fraction,
     "Smallest face looked for, as a share of the frame width (0: the library's own; 0.1 "
     "finds faces at arm's length)"},
    {"face_detector", ParamKind::Choice, "How faces are found", QX_NAMES_FACE_DETECTORS},
    {"max_faces", ParamKind::Count,
     "With the neural face detector, draw on up to this many faces", 0, 1.0, "max_faces"},
};

// Order must match background_param, so new entries go last.
constexpr ParamInfo kBackgroundParams[] = {
    {"source", ParamKind::Path, "The new background: a picture, or a video played in a loop"},
    {"blur", ParamKind::Fraction,
     "Show the scene itself blurred behind the person, the person left out of the blur, instead "
     "of a source (0: off, 1: most)"},
    {"halo", ParamKind::Colour,
     "Colour of a halo round the person, 0xRRGGBB or #RRGGBB (empty: a feathered edge)"},
    {"cut_line", ParamKind::Fraction,
     "Below this line (a share of the height from the top) the scene is kept, such as a desk "
     "(0: none)"},
    {"exposure_compensation", ParamKind::Toggle,
     "Follow the camera's own exposure changes since the empty scene was taken"},
    {"reference", ParamKind::Path,
     "A picture of the empty scene (empty: the first frame is the empty scene, so start out of "
     "view)"},
    {"segmentation", ParamKind::Choice,
     "How the person is found: against the empty scene, or by the person model (no empty scene)",
     QX_NAMES_SEGMENTATIONS},
};

// The family field of each entry is what familyInfo matches on, and the array order is the order
// families() hands to hosts; Fire has no settings, so its span is empty.
constexpr FamilyInfo kFamilies[] = {
    {Family::Colour, "colour", "Quexal colour", "Colour tones over the whole picture",
     kColourParams},
    {Family::Lens, "lens", "Quexal lens", "Lens distortions of the middle of the picture",
     kLensParams},
    {Family::Fire, "fire", "Quexal fire", "Animated flames rising from the bottom edge", {}},
    {Family::Mask, "mask", "Quexal face mask",
     "A picture that follows the face (a hat, glasses, a nose), or the eye band obscured",
     kMaskParams},
    {Family::Background, "background", "Quexal background",
     "The scene behind the person replaced by a picture, a looping video or a blur",
     kBackgroundParams},
};

}  // namespace

std::span<const FamilyInfo> families() {
    return kFamilies;
}

// A linear scan over five entries; a Family value with no entry throws rather than returning a
// dangling reference.
const FamilyInfo& familyInfo(Family family) {
    for (const FamilyInfo& info : kFamilies)
        if (info.family == family) return info;
    throw std::invalid_argument("unknown effect family");
}

// An unknown list makes qx_names give a count of 0, so the result is "" rather than an error.
std::string namesText(int32_t list) {
    int32_t count = 0;
    const QxName* names = qx_names(list, &count);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += names[i].name;
    }
    return text;
}

// A Count with a matching option gains its range, e.g. max_faces reads "... up to this many faces
// (1..8)".
std::string describe(const ParamInfo& param) {
    std::string text = param.explanation;
    if (param.kind == ParamKind::Choice) text += ": " + namesText(param.list);
    if (const QxOption* option = optionOf(param))
        text += " (" + std::to_string(option->low) + ".." + std::to_string(option->high) + ")";
    return text;
}

// Null when the param is not a Count, names no option, or names one the library does not know;
// describe and MaskEffect rely on this to skip the range.
const QxOption* optionOf(const ParamInfo& param) {
    if (param.kind != ParamKind::Count || param.option == nullptr) return nullptr;
    for (const QxOption& option : options())
        if (std::string_view(option.name) == param.option) return &option;
    return nullptr;
}

// Only a Choice has a default text; an unknown list (count 0) gives "".
std::string defaultText(const ParamInfo& param) {
    if (param.kind != ParamKind::Choice) return {};
    int32_t count = 0;
    const QxName* names = qx_names(param.list, &count);
    return count > 0 ? names[0].name : "";
}

}  // namespace quexal::host
