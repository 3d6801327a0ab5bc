#include "net/cookies.h"

#include <QSet>
#include <QUrl>

namespace qx {

QString HostOfAddress(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode).host().toLower();
}

void LoadCookies(CookieJar& jar, const QString& cookieText, const QString& address, bool clearFirst)
{
    if (clearFirst)
        jar.clear();
    if (cookieText.trimmed().isEmpty())
        return;
    const QString host = HostOfAddress(address);
    const QStringList pieces = cookieText.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            jar.add({ piece, QString(), host, true });
        else
            jar.add({ piece.left(eq), piece.mid(eq + 1), host, true });
    }
}

QString SaveCookies(const CookieJar& jar)
{
    const QList<Cookie>& all = jar.cookies();
    QString out;
    QSet<QString> later;
    QStringList parts;
    // Walk from the end so that a name seen once already is a later duplicate.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        if (later.contains(all[i].name))
            continue;
        later.insert(all[i].name);
        parts.prepend(all[i].name + QLatin1Char('=') + all[i].value + QLatin1Char(';'));
    }
    for (const QString& p : parts)
        out += p;
    return out;
}

void CookieJar::takeSetCookie(const QByteArray& value, const QString& host)
{
    const QList<QByteArray> attrs = value.split(';');
    if (attrs.isEmpty())
        return;
    const QByteArray pair = attrs.first();
    const qsizetype eq = pair.indexOf('=');
    if (eq <= 0)
        return;
    const QString name = QString::fromUtf8(pair.left(eq).trimmed());
    const QString val = QString::fromUtf8(pair.mid(eq + 1).trimmed());
    QString domain = host;
    bool hostOnly = true;
    bool expired = false;
    for (qsizetype i = 1; i < attrs.size(); ++i) {
        const QByteArray a = attrs[i].trimmed();
        const qsizetype aeq = a.indexOf('=');
        const QByteArray key = (aeq < 0 ? a : a.left(aeq)).trimmed().toLower();
        const QByteArray arg = aeq < 0 ? QByteArray() : a.mid(aeq + 1).trimmed();
        if (key == "domain" && !arg.isEmpty()) {
            QString d = QString::fromLatin1(arg).toLower();
            if (d.startsWith(QLatin1Char('.')))
                d.remove(0, 1);
            // A server may only set cookies for itself or a parent domain.
            if (host == d || host.endsWith(QLatin1Char('.') + d)) {
                domain = d;
                hostOnly = false;
            }
        } else if (key == "max-age") {
            bool ok = false;
            const long long age = arg.toLongLong(&ok);
            if (ok && age <= 0)
                expired = true;
        }
    }
    if (expired) {
        m_cookies.removeIf([&](const Cookie& c) { return c.name == name; });
        return;
    }
    m_cookies.append({ name, val, domain, hostOnly });
}

QByteArray CookieJar::headerFor(const QString& host) const
{
    const QString h = host.toLower();
    QStringList parts;
    QSet<QString> seen;
    for (qsizetype i = m_cookies.size() - 1; i >= 0; --i) {
        const Cookie& c = m_cookies[i];
        if (!(h == c.host || (!c.hostOnly && h.endsWith(QLatin1Char('.') + c.host))))
            continue;
        if (seen.contains(c.name))
            continue;
        seen.insert(c.name);
        parts.prepend(c.name + QLatin1Char('=') + c.value);
    }
    return parts.join(QLatin1Char(';')).toUtf8();
}

} // namespace qx
