/*
 * Translates the command line's effect and mask-kind text into library values, using the library's
 * own name lists through quexal::valueOf and quexal::names, so the accepted names follow whatever
 * the library lists. parseEffect splits "family:mode" at the first colon, resolves the mode
 * against that family's list and stores a canonical name. The other functions turn the same lists
 * into names and values for the usage text and the demo.
 */
#include "effect_choice.h"

#include "quexal/quexal.hpp"

namespace qxcli {

namespace {

using quexal::NameList;

// Empty when the library's list has no such name; the std::string copy gives valueOf a terminated
// C string, which a string_view need not be.
std::optional<int> lookUp(NameList list, std::string_view name) {
    int32_t value = 0;
    if (!quexal::valueOf(list, std::string(name).c_str(), value)) return std::nullopt;
    return value;
}

// The eye bands: every mask mode but the picture itself.
std::optional<int> eyeBand(std::string_view name) {
    // When the name is unknown, mode is empty and the comparison is false, so the empty result
    // passes straight through.
    const auto mode = lookUp(NameList::MaskModes, name);
    if (mode == QX_MASK_DRAW_PICTURE) return std::nullopt;
    return mode;
}

// A value of `list` by name or by number: "bulge" or "4".
std::optional<int> byNameOrNumber(NameList list, std::string_view text) {
    // Names are tried before numbers; a number is accepted only if it equals a listed value
    // exactly as to_string prints it, so "4" can match but "04" or " 4" cannot.
    if (const auto named = lookUp(list, text)) return named;
    for (const QxName& m : quexal::names(list))
        if (text == std::to_string(m.value)) return m.value;
    return std::nullopt;
}

std::optional<int> lensMode(std::string_view text) {
    return byNameOrNumber(NameList::LensModes, text);
}

}  // namespace

std::optional<EffectChoice> parseEffect(std::string_view text) {
    // Splits at the first colon only; without a colon the tail is empty and hasTail is false, so
    // "fire" and "fire:" are told apart.
    const size_t colon = text.find(':');
    const std::string_view head = text.substr(0, colon);
    const std::string_view tail = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    const bool hasTail = colon != std::string_view::npos;
    EffectChoice choice;
    choice.name = std::string(text);

    // Both spellings are accepted, and the stored name is normalised, e.g. "color:sepia" becomes
    // "colour:sepia".
    if (head == "colour" || head == "color") {
        const auto mode = lookUp(NameList::ColourModes, tail);
        if (!mode) return std::nullopt;
        choice.family = Family::Colour;
        choice.mode = *mode;
        choice.name = "colour:" + std::string(tail);
        return choice;
    }
    if (head == "lens") {
        const auto mode = lensMode(tail);
        if (!mode) return std::nullopt;
        choice.family = Family::Lens;
        choice.mode = *mode;
        // Lens choices are named by number, so "lens:bulge" and "lens:4" end up with the same name
        // when the list gives bulge the value 4.
        choice.name = "lens:" + std::to_string(choice.mode);
        return choice;
    }
    if (head == "eyes") {
        const auto mode = eyeBand(tail);
        if (!mode) return std::nullopt;
        choice.family = Family::Eyes;
        choice.mode = *mode;
        // Eye choices keep the text exactly as typed as their name.
        return choice;
    }
    // The plain families take no mode, so any colon, even one with nothing after it, is refused.
    if (hasTail) return std::nullopt;
    if (head == "fire")
        choice.family = Family::Fire;
    else if (head == "mask")
        choice.family = Family::Mask;
    else if (head == "background")
        choice.family = Family::Background;
    else
        return std::nullopt;
    return choice;
}

std::optional<int> parseMaskKind(std::string_view text) {
    return byNameOrNumber(NameList::MaskKinds, text);
}

std::string maskKindList() {
    std::string all;
    for (const QxName& k : quexal::names(NameList::MaskKinds))
        all +=
            (all.empty() ? "" : ", ") + std::string(k.name) + " (" + std::to_string(k.value) + ")";
    return all;
}

std::string lensName(int mode) {
    for (const QxName& m : quexal::names(NameList::LensModes))
        if (m.value == mode) return m.name;
    return {};
}

// Lens effects are listed by number and the others by name, matching the canonical names
// parseEffect stores; the picture-drawing mask mode is left out because it is not an eye band.
std::vector<std::string> knownEffectNames() {
    std::vector<std::string> names;
    for (const QxName& m : quexal::names(NameList::ColourModes))
        names.push_back(std::string("colour:") + m.name);
    for (const QxName& m : quexal::names(NameList::LensModes))
        names.push_back("lens:" + std::to_string(m.value));
    names.push_back("fire");
    names.push_back("mask");
    for (const QxName& m : quexal::names(NameList::MaskModes))
        if (m.value != QX_MASK_DRAW_PICTURE) names.push_back(std::string("eyes:") + m.name);
    names.push_back("background");
    return names;
}

}  // namespace qxcli
