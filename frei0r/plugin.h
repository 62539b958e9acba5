// What every Quexal frei0r plugin shares: the frei0r entry points over one
// host::Effect per instance. Each plugin file defines only its family.
#pragma once

#include <cstdint>

#include "effect_params.h"

namespace quexal::frei0r {

// Defined by each plugin's own file.
extern const host::Family kPluginFamily;

}  // namespace quexal::frei0r
