/*
 * Looks options up by name in the fixed table and checks values against their ranges, without
 * changing any session.
 */
#include "session/options.h"

#include "quexal/quexal.h"

namespace quexal::core {

const QxOption* findOption(std::string_view name) {
    // A linear search over the eight entries; the first name that matches wins.
    for (const QxOption& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

int32_t checkOption(std::string_view name, int32_t value) {
    const QxOption* option = findOption(name);
    if (option == nullptr) return QX_OPTION_UNKNOWN;
    // Both bounds are inclusive: for min_face_permille, 10 and 1000 pass, 9 and 1001 are refused.
    if (value < option->low || value > option->high) return QX_OPTION_OUT_OF_RANGE;
    return QX_OPTION_SET;
}

}  // namespace quexal::core
