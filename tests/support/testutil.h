#pragma once
// Small conversions many tests share (one definition, so that the test files
// can also be compiled together in one unit).

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <string>

namespace qx {

// A UTF-8 literal as a QString.
inline QString Q(const char* s)
{
    return QString::fromUtf8(s);
}

// A UTF-16 literal (u"…") as a QString.
inline QString S(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Bytes as a std::string, for the test servers' bodies.
inline std::string bytes(const QByteArray& b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// The SHA-256 of a file's content; empty when the file cannot be read.
inline QByteArray digestOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace qx
