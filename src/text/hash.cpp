/*
 * Hashes text by feeding each UTF-16 unit's low byte, then its high byte, into a sum multiplied by
 * 131.
 */
#include "text/hash.h"

namespace qx {

qint32 TextHash(const QString& text)
{
    quint32 h = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        h = h * 131u + (u & 0xFFu);
        h = h * 131u + (u >> 8);
    }
    return static_cast<qint32>(h);
}

} // namespace qx
