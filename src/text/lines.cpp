/*
 * Splits text into lines and trims the end of a line; both are plain functions with no shared
 * state.
 */
#include "text/lines.h"

namespace qx {

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // A CR followed directly by LF is one break, so "a\r\nb" gives "a" and "b" with no
            // empty line between them.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Text ending in a break leaves start equal to n, so no empty last line is added.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString TrimRight(const QString& text)
{
    qsizetype e = text.size();
    while (e > 0 && text.at(e - 1).unicode() <= 0x20)
        --e;
    return e == text.size() ? text : text.left(e);
}

} // namespace qx
