#pragma once

// The cookie manager of one request.
//
// A rule keeps its cookies as text ("name=value" pairs separated by ";");
// LoadCookies turns that text into cookies for one address and SaveCookies
// writes the manager back in the same form. Names and values are kept exactly
// as written: in "a=1; b=2" the second cookie is named " b", so the text
// survives a round trip unchanged. Cookies from replies (Set-Cookie) are added
// only when the request asked for them.
//
// A rule's cookies belong to the site of the addresses the user gave the rule
// (CookieSites). Pages cut links from hostile pages, so the text is never sent
// to a host outside those sites, a redirect to another site carries none, and
// only the sites' own cookies are written back.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qx {

struct TRDataCj;
struct TRDataPost;

struct Cookie {
    QString name;
    QString value;
    // Lower-case host or cookie domain (without a leading dot); empty for a
    // cookie of the rule's text, which belongs to the jar's sites.
    QString host;
    bool hostOnly = true; // false: also sent to the domain's sub-hosts
    bool secure = false; // sent over https only
};

// The registrable site of a host: "news.example.com" and "www.example.com"
// are both "example.com"; "a.github.io" stays "a.github.io". An IP address, a
// single label ("localhost") or a public suffix is its own site.
QString SiteOfHost(const QString& host);
// True when `domain` is a public suffix ("com", "co.uk", or an unknown
// top-level label), which no cookie may be set for.
bool IsPublicSuffix(const QString& domain);

// The sites a cookie text belongs to. Default-made, it follows the address
// of each request (the text goes to that address's site only); made by of(),
// it holds exactly the sites of the addresses given, and sends the text
// nowhere when none of them has a host.
class CookieSites {
public:
    CookieSites() = default;
    static CookieSites of(const QStringList& addresses);

    bool bound() const { return m_bound; }
    const QStringList& sites() const { return m_sites; }
    // True when `host` is one of the sites or a sub-host of one.
    bool contains(const QString& host) const;

private:
    bool m_bound = false;
    QStringList m_sites;
};

// A collection rule's cookies belong to the sites of its list addresses and
// its login address; a publishing rule's to the site of its post address.
CookieSites CookieSitesOf(const TRDataCj& rule);
CookieSites CookieSitesOf(const TRDataPost& rule);

class CookieJar {
public:
    // Empties the manager; the sites stay.
    void clear() { m_cookies.clear(); }
    const QList<Cookie>& cookies() const { return m_cookies; }
    void add(const Cookie& cookie) { m_cookies.append(cookie); }
    void bind(const CookieSites& sites) { m_sites = sites; }
    const CookieSites& sites() const { return m_sites; }
    // Takes one Set-Cookie value received from `host`; an expired cookie
    // (Max-Age 0 or below) removes the cookies of its name that `host` may
    // change. A Domain that is a public suffix or not a parent of `host` is
    // ignored (the cookie stays with `host`).
    void takeSetCookie(const QByteArray& value, const QString& host);
    // The Cookie header value for a request to `host` ("" when none apply);
    // secure cookies only over a secure channel.
    QByteArray headerFor(const QString& host, bool secureChannel = false) const;

private:
    bool appliesTo(const Cookie& cookie, const QString& host) const;

    QList<Cookie> m_cookies;
    CookieSites m_sites;
};

// Fills `jar` from the cookie text for `address` (cleared first when asked).
// A jar not yet bound to sites is bound to the site of `address`.
void LoadCookies(CookieJar& jar, const QString& cookieText, const QString& address, bool clearFirst);
// "name=value;" for each name, the last cookie of a name winning; cookies
// of hosts outside the jar's sites are left out.
QString SaveCookies(const CookieJar& jar);

// Lower-case host of an address ("" when it has none).
QString HostOfAddress(const QString& address);

} // namespace qx
