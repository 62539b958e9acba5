// quexal-obs: the module OBS loads; it registers one filter per effect family.
#include <obs-module.h>

#include "filter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quexal-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
    return "Quexal: colour tones, lens distortions, fire, a face mask and background replacement";
}

bool obs_module_load(void) {
    for (const quexal::host::FamilyInfo& family : quexal::host::families()) {
        const obs_source_info info = quexal::obs::filterInfo(family.family);
        obs_register_source(&info);
    }
    return true;
}
