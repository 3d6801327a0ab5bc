#include "text/redact.h"

#include <QRegularExpression>

namespace qx {

bool LooksLikeSecretName(const QString& name)
{
    static const QRegularExpression secret(
        QStringLiteral("pass|pwd|psw|secret|token|key(?![a-z])"), QRegularExpression::CaseInsensitiveOption);
    return !name.isEmpty() && secret.match(name).hasMatch();
}

bool IsSecretName(const QString& name, const QStringList& extraNames)
{
    if (LooksLikeSecretName(name))
        return true;
    for (const QString& extra : extraNames) {
        if (!extra.isEmpty() && extra.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString HideUrlCredentials(const QString& text)
{
    // Every line of the panes passes here; nearly none holds an "@", and a
    // search for one character is far cheaper than one for "://".
    if (!text.contains(QLatin1Char('@')))
        return text;
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0 || text.indexOf(QLatin1Char('@'), scheme) < 0)
        return text;
    // The user information runs to the last "@" before the path, query or
    // fragment, since a password typed by hand may hold a raw "@".
    static const QRegularExpression userinfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#\s@"'<>]*(?:@[^/?#\s@"'<>]*)*@)"));
    QString out = text;
    out.replace(userinfo, QStringLiteral("\\1"));
    return out;
}

} // namespace qx
