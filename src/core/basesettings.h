#pragma once

// Writing the base settings row back: the columns the settings window edits.
// Reading goes through loadbase (core/loaders.h); `trymax` there counts
// attempts, the column counts retries, and this function stores it that way.
//
// Usage: loadbase(dm, base); change the fields; SaveBaseSettings(dm, base);
// then reload the settings wherever the program holds them.

#include "core/records.h"

namespace qx {

class DataModule;

// False when the row could not be written (nothing changed then).
bool SaveBaseSettings(DataModule& dm, const TRDATABASE& base);

// Writes `userAgent` alone: the user-agent presets are saved at once.
bool SaveUserAgent(DataModule& dm, const QString& userAgent);

} // namespace qx
