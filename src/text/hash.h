#pragma once

#include <QString>

namespace qx {

// The article list's duplicate key: over the UTF-16LE bytes of the text,
// h = h * 131 + byte in wrapping 32-bit arithmetic, stored signed.
qint32 TextHash(const QString& text);

} // namespace qx
