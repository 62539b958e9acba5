// quexal_background: the background effect as a frei0r filter (parameters in
// host/effect_params.cpp).
#include "plugin.h"

const quexal::host::Family quexal::frei0r::kPluginFamily = quexal::host::Family::Background;
