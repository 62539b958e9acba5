// The families whose settings need more than a mode: each in a file of its own.
#pragma once

#include <memory>
#include <string>

#include "effect.h"

namespace quexal::host {

std::unique_ptr<Effect> makeMaskEffect(std::string dataFolder, Reporter report);
std::unique_ptr<Effect> makeBackgroundEffect(std::string dataFolder, Reporter report);

}  // namespace quexal::host
