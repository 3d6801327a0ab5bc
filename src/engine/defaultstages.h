#pragma once

#include "engine/stages.h"

#include <memory>

namespace qx {

// The stages the program runs plans with.
std::unique_ptr<WorkStages> MakeDefaultStages();

} // namespace qx
