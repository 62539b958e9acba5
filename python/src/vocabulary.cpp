/*
 * Turns the library's lists of names into Python. addEnums builds one IntEnum per list through
 * enumOfList: each library name, upper-cased, becomes a member, and the list's descriptions go
 * into the type's docstring. namesText, inList and maskSizeText give the same lists, and the mask
 * picture sizes, as plain text or yes/no checks for messages. Both paths filter the mask modes
 * with isEyeBand, so the picture-drawing mode never shows up among the eye bands.
 */
#include "vocabulary.h"

#include <cctype>
#include <utility>
#include <vector>

#include "quexal/quexal.hpp"

namespace quexal::python {
namespace {

// Member names the package gave before it read them from the library;
// kept so that callers' code goes on working.
using Alias = std::pair<const char*, const char*>;  // old member, library name

// Each char is cast to unsigned char before toupper, since passing a negative char is undefined;
// "softgrey" becomes "SOFTGREY".
std::string upper(const char* name) {
    std::string text = name;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// False only for the mode that draws the registered picture, so Eyes and namesText keep just the
// eye-band modes.
bool isEyeBand(const QxName& entry) {
    return entry.value != QX_MASK_DRAW_PICTURE;
}

// An IntEnum whose members are the library's names in upper case; its doc
// lists what each one does.
py::object enumOfList(const char* name, const char* doc, NameList list,
                      std::vector<Alias> aliases, bool (*keep)(const QxName&) = nullptr) {
    py::list members;
    std::string text = doc;
    text += "\n";
    for (const QxName& entry : names(list)) {
        if (keep != nullptr && !keep(entry)) continue;
        members.append(py::make_tuple(upper(entry.name), entry.value));
        // The docstring ends up as the given text, a blank line, then one "NAME: description" line
        // per kept member; aliases get no line of their own.
        text += "\n" + upper(entry.name) + ": " + entry.description;
    }
    // Aliases are appended after the library's members, so with an equal value IntEnum makes each
    // one a second name for the earlier member: for Colour, SOFT_GREY means the same member as
    // SOFTGREY. An alias whose library name valueOf does not find is simply left out.
    for (const auto& [old, libraryName] : aliases) {
        int32_t value = 0;
        if (valueOf(list, libraryName, value)) members.append(py::make_tuple(old, value));
    }
    // The functional IntEnum API takes the list of (name, value) pairs; module is given so the
    // type reports itself as part of quexal.
    py::object type = py::module_::import("enum").attr("IntEnum")(name, members,
                                                                   py::arg("module") = "quexal");
    type.attr("__doc__") = text;
    return type;
}

}  // namespace

void addEnums(py::module_& module) {
    module.attr("Colour") = enumOfList("Colour", "Colour tones for Session.colour.",
                                       NameList::ColourModes, {{"SOFT_GREY", "softgrey"}});
    module.attr("Lens") = enumOfList("Lens", "Lens distortions for Session.lens.",
                                     NameList::LensModes, {});
    module.attr("Eyes") = enumOfList(
        "Eyes", "How Session.mask obscures the eye band instead of drawing the picture.",
        NameList::MaskModes, {}, isEyeBand);
    // Each of these four aliases is added only when the mask-kind list holds that library name.
    module.attr("MaskKind") = enumOfList(
        "MaskKind", "Where a mask picture sits on the face (Session.set_mask_picture).",
        NameList::MaskKinds,
        {{"ABOVE_FACE", "hat"},
         {"ON_FACE_POINT", "glasses"},
         {"BELOW_EYES", "nose"},
         {"ON_EYES", "eyes"}});
    module.attr("Segmentation") = enumOfList(
        "Segmentation",
        "How Session.background finds the person: set_option(\"segmentation\", value).",
        NameList::Segmentations, {});
    module.attr("FaceDetector") = enumOfList(
        "FaceDetector",
        "How Session.mask finds faces: set_option(\"face_detector\", value); with NEURAL, "
        "set_option(\"max_faces\", n) draws on up to n faces.",
        NameList::FaceDetectors, {});
}

std::string namesText(int32_t list) {
    std::string text;
    for (const QxName& entry : names(static_cast<NameList>(list))) {
        // Compares the raw list number against the mask-modes list, so only that list loses its
        // picture-drawing entry, as in Eyes.
        if (list == QX_NAMES_MASK_MODES && !isEyeBand(entry)) continue;
        // The separator goes only between entries, so one entry gives "name (value)" and an empty
        // list gives "".
        if (!text.empty()) text += ", ";
        text += std::string(entry.name) + " (" + std::to_string(entry.value) + ")";
    }
    return text;
}

bool inList(int32_t list, int32_t value) {
    for (const QxName& entry : names(static_cast<NameList>(list)))
        if (entry.value == value) return true;
    return false;
}

std::string maskSizeText(int32_t kind) {
    int32_t width = 0, height = 0;
    // Any answer other than QX_DONE, such as the one for an unknown kind, gives an empty string,
    // not "0x0".
    if (qx_mask_picture_size(kind, &width, &height) != QX_DONE) return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace quexal::python
