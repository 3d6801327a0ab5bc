#pragma once

#include <QString>

namespace qx {

// Compares dotted versions of up to four numeric parts ("3.0.13" equals
// "3.0.13.0" and is greater than "3.0.9" and than ""). When a part is not a
// number the two whole texts are compared code unit by code unit.
// Returns a negative number, 0 or a positive number.
int CompareVersions(const QString& a, const QString& b);

} // namespace qx
