#include "text/versions.h"

#include <QStringList>

namespace qx {
namespace {

QStringList fourParts(const QString& v)
{
    // The appended dot leaves an empty last piece; an empty or missing part
    // reads as 0, which is what makes "3.0.13" equal "3.0.13.0".
    QStringList parts = QString(v + QLatin1Char('.')).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QString());
    parts = parts.mid(0, 4);
    for (QString& p : parts) {
        if (p.isEmpty())
            p = QStringLiteral("0");
    }
    return parts;
}

} // namespace

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = fourParts(a);
    const QStringList pb = fourParts(b);
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okB = false;
        const qlonglong x = pa[i].toLongLong(&okA);
        const qlonglong y = pb[i].toLongLong(&okB);
        if (!okA || !okB)
            return QString::compare(a, b, Qt::CaseSensitive);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace qx
