// The Quexal effects as OBS async video filters: one obs_source_info per
// family, built from the settings table that the frei0r plugins read too.
#pragma once

#include <obs-module.h>

#include "effect_params.h"

namespace quexal::obs {

// The filter of `family`, ready for obs_register_source.
obs_source_info filterInfo(host::Family family);

}  // namespace quexal::obs
