// The settings of each effect family as plugin hosts show them (frei0r
// parameters, OBS properties): one table, read by every plugin glue. Lists
// of names (modes, kinds) are not copied here: a Choice names the library's
// own list (qx_names), and its default is that list's first entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quexal/quexal.h"

namespace quexal::host {

enum class Family { Colour, Lens, Fire, Mask, Background };

enum class ParamKind {
    Choice,    // one name of a library list (text)
    Path,      // a file (text; empty for none)
    Colour,    // 0xRRGGBB, RRGGBB or #RRGGBB (text; empty for none)
    Fraction,  // 0..1
    Toggle,    // off / on
    Count,     // a whole number in the range of a session option (qx_options)
};

struct ParamInfo {
    const char* name;
    ParamKind kind;
    const char* explanation;
    int32_t list = 0;            // Choice: the QX_NAMES_ list
    double defaultNumber = 0.0;  // Fraction, Toggle, Count
    const char* option = nullptr;  // Count: the session option whose range it takes
};

struct FamilyInfo {
    Family family;
    const char* id;           // "lens": plugins are named quexal_<id>
    const char* title;        // "Quexal lens"
    const char* explanation;  // one line
    std::span<const ParamInfo> params;
};

// Every family, in the order hosts list them.
std::span<const FamilyInfo> families();
const FamilyInfo& familyInfo(Family family);

// The names of a library list joined for a user: "swirl, mirror, funnel".
std::string namesText(int32_t list);

// A parameter's explanation, with the names it takes when it is a Choice.
std::string describe(const ParamInfo& param);

// The text a parameter has before it is set: a Choice's first name, else "".
std::string defaultText(const ParamInfo& param);

// The session option a Count takes its range from (null for other kinds).
const QxOption* optionOf(const ParamInfo& param);

// Indexes into each family's params, in table order.
namespace colour_param {
enum : int { Mode };
}
namespace lens_param {
enum : int { Mode };
}
namespace mask_param {
// New settings go at the end: frei0r hosts such as ffmpeg set them by position.
enum : int { Picture, Kind, Eyes, MinFace, FaceDetector, MaxFaces };
}
namespace background_param {
// New settings go at the end: frei0r hosts such as ffmpeg set them by position.
enum : int { Source, Blur, Halo, CutLine, ExposureCompensation, Reference, Segmentation };
}  // namespace background_param

}  // namespace quexal::host
