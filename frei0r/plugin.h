// What every Quexal frei0r plugin shares: the frei0r entry points over one
// host::Effect per instance. Each plugin file defines only its family.
#pragma once

#include <cstdint>

#include "effect_params.h"

namespace quexal::frei0r {

// Defined by each plugin's own file.
extern const host::Family kPluginFamily;

// frei0r frames are BGRA8888, top row first, rows of width * 4 bytes; the
// library's are packed BGR. The alpha of `in` is kept in `out` (which may be
// `in` itself).
void bgraToBgr(const uint32_t* in, uint8_t* bgr, int pixels);
void bgrToBgra(const uint8_t* bgr, const uint32_t* in, uint32_t* out, int pixels);

}  // namespace quexal::frei0r
