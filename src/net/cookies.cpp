/*
 * Holds the cookies of one request session and decides which hosts may receive them. Hosts are
 * reduced to registrable sites through the public suffix list. CookieSites keeps the sites of a
 * rule's addresses, and a jar bound to them sends cookies from the rule's text only there.
 * LoadCookies binds the jar if it is unbound and fills it. takeSetCookie adds or removes reply
 * cookies. headerFor and SaveCookies both walk the list from its end, so the newest cookie of a
 * name wins.
 */
#include "net/cookies.h"

#include "core/records.h"

#include <QSet>
#include <QUrl>
#include <libpsl.h>

namespace qx {

namespace {

// The public suffix list: the system's copy when it is newer than the one
// built into the library. Without either, every host is its own site.
const psl_ctx_t* suffixList()
{
    // The lambda runs once, on first use, and its pointer serves the rest of the process.
    static const psl_ctx_t* const psl = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return psl;
}

bool isIpLiteral(const QString& host)
{
    if (host.contains(QLatin1Char(':')))
        return true; // IPv6 (QUrl drops the brackets)
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() != 4)
        return false;
    for (const QString& label : labels) {
        bool ok = false;
        const int n = label.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

bool isAddressWithHost(const QString& address)
{
    // Letter case is ignored; a bare "example.com/page" or an ftp address has no host here and is
    // skipped by of().
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

QString HostOfAddress(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode).host().toLower();
}

QString SiteOfHost(const QString& host)
{
    const QString h = host.toLower();
    if (h.isEmpty() || isIpLiteral(h))
        return h;
    const psl_ctx_t* psl = suffixList();
    if (psl == nullptr)
        return h;
    const QByteArray utf8 = h.toUtf8();
    const char* site = psl_registrable_domain(psl, utf8.constData());
    // libpsl returns null when the host has no registrable part, for instance a single label, and
    // the host is then its own site.
    return site != nullptr ? QString::fromUtf8(site) : h;
}

bool IsPublicSuffix(const QString& domain)
{
    const QString d = domain.toLower();
    if (d.isEmpty() || isIpLiteral(d))
        return false;
    const psl_ctx_t* psl = suffixList();
    // Without a list, only a dotless name counts as a suffix.
    if (psl == nullptr)
        return !d.contains(QLatin1Char('.'));
    return psl_is_public_suffix(psl, d.toUtf8().constData()) != 0;
}

CookieSites CookieSites::of(const QStringList& addresses)
{
    CookieSites s;
    // The sites are marked bound even when no address yields one, leaving an empty list that
    // matches no host.
    s.m_bound = true;
    for (const QString& a : addresses) {
        const QString address = a.trimmed();
        if (!isAddressWithHost(address))
            continue;
        const QString site = SiteOfHost(HostOfAddress(address));
        if (!site.isEmpty() && !s.m_sites.contains(site))
            s.m_sites.append(site);
    }
    return s;
}

bool CookieSites::contains(const QString& host) const
{
    const QString h = host.toLower();
    if (h.isEmpty())
        return false;
    for (const QString& site : m_sites) {
        // The dot keeps "badexample.com" from matching the site "example.com" while
        // "a.example.com" matches; an IP site matches only itself.
        if (h == site || (!isIpLiteral(site) && h.endsWith(QLatin1Char('.') + site)))
            return true;
    }
    return false;
}

CookieSites CookieSitesOf(const TRDataCj& rule)
{
    QString lines = rule.Urllist;
    // Carriage returns become line breaks so CRLF, CR and LF lists all split, and the blank pieces
    // CRLF leaves are dropped.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList addresses = lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The login address is appended even when empty; of() skips it because it has no http scheme.
    addresses.append(rule.URLlogin);
    return CookieSites::of(addresses);
}

CookieSites CookieSitesOf(const TRDataPost& rule)
{
    return CookieSites::of({rule.URLpost});
}

void LoadCookies(CookieJar& jar, const QString& cookieText, const QString& address, bool clearFirst)
{
    if (clearFirst)
        jar.clear();
    // A jar already bound, for instance to CookieSitesOf a rule, keeps its sites.
    if (!jar.sites().bound())
        jar.bind(CookieSites::of({address}));
    if (cookieText.trimmed().isEmpty())
        return;
    const QStringList pieces = cookieText.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        // Only the first "=" splits, so "t=a=b" gives name "t" and value "a=b"; each cookie here
        // has an empty host and follows the jar's sites.
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            jar.add({piece, QString(), QString(), false, false});
        else
            jar.add({piece.left(eq), piece.mid(eq + 1), QString(), false, false});
    }
}

QString SaveCookies(const CookieJar& jar)
{
    const QList<Cookie>& all = jar.cookies();
    const bool bound = jar.sites().bound();
    QString out;
    QSet<QString> later;
    QStringList parts;
    // Walk from the end so that a name seen once already is a later duplicate.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const Cookie& c = all[i];
        if (bound && !c.host.isEmpty() && !jar.sites().contains(c.host))
            continue;
        if (later.contains(c.name))
            continue;
        later.insert(c.name);
        // Prepending while walking backwards keeps the survivors in their stored order:
        // "a=1;b=2;a=3" saves as "b=2;a=3;".
        parts.prepend(c.name + QLatin1Char('=') + c.value + QLatin1Char(';'));
    }
    for (const QString& p : parts)
        out += p;
    return out;
}

bool CookieJar::appliesTo(const Cookie& c, const QString& host) const
{
    if (c.host.isEmpty())
        return m_sites.contains(host);
    return host == c.host || (!c.hostOnly && host.endsWith(QLatin1Char('.') + c.host));
}

void CookieJar::takeSetCookie(const QByteArray& value, const QString& host)
{
    const QList<QByteArray> attrs = value.split(';');
    if (attrs.isEmpty())
        return;
    const QByteArray pair = attrs.first();
    const qsizetype eq = pair.indexOf('=');
    // A pair without "=" or with an empty name is dropped whole.
    if (eq <= 0)
        return;
    const QString from = host.toLower();
    const QString name = QString::fromUtf8(pair.left(eq).trimmed());
    const QString val = QString::fromUtf8(pair.mid(eq + 1).trimmed());
    QString domain = from;
    bool hostOnly = true;
    bool expired = false;
    bool secure = false;
    for (qsizetype i = 1; i < attrs.size(); ++i) {
        const QByteArray a = attrs[i].trimmed();
        const qsizetype aeq = a.indexOf('=');
        // Attribute names match case-insensitively; Path, Expires and other attributes are not
        // read.
        const QByteArray key = (aeq < 0 ? a : a.left(aeq)).trimmed().toLower();
        const QByteArray arg = aeq < 0 ? QByteArray() : a.mid(aeq + 1).trimmed();
        if (key == "domain" && !arg.isEmpty()) {
            QString d = QString::fromLatin1(arg).toLower();
            if (d.startsWith(QLatin1Char('.')))
                d.remove(0, 1);
            // A server may only set cookies for itself or a parent domain,
            // and never for a whole public suffix such as "com".
            if ((from == d || from.endsWith(QLatin1Char('.') + d)) && !IsPublicSuffix(d)
                && !isIpLiteral(from)) {
                domain = d;
                hostOnly = false;
            }
        } else if (key == "max-age") {
            bool ok = false;
            const long long age = arg.toLongLong(&ok);
            if (ok && age <= 0)
                expired = true;
        } else if (key == "secure") {
            secure = true;
        }
    }
    if (expired) {
        // Only what this host could have set: a foreign host cannot delete
        // the rule's login.
        m_cookies.removeIf([&](const Cookie& c) { return c.name == name && appliesTo(c, from); });
        return;
    }
    // An older cookie of the same name stays in the list; the newer one wins because the readers
    // walk from the end.
    m_cookies.append({name, val, domain, hostOnly, secure});
}

QByteArray CookieJar::headerFor(const QString& host, bool secureChannel) const
{
    const QString h = host.toLower();
    QStringList parts;
    QSet<QString> seen;
    for (qsizetype i = m_cookies.size() - 1; i >= 0; --i) {
        const Cookie& c = m_cookies[i];
        if (!appliesTo(c, h) || seen.contains(c.name))
            continue;
        // A secure cookie hides the older ones of its name on plain http.
        seen.insert(c.name);
        if (c.secure && !secureChannel)
            continue;
        parts.prepend(c.name + QLatin1Char('=') + c.value);
    }
    return parts.join(QLatin1Char(';')).toUtf8();
}

} // namespace qx
