#pragma once

// The cookie manager of one request.
//
// A rule keeps its cookies as text ("name=value" pairs separated by ";");
// LoadCookies turns that text into cookies for one address and SaveCookies
// writes the manager back in the same form. Names and values are kept exactly
// as written: in "a=1; b=2" the second cookie is named " b", so the text
// survives a round trip unchanged. Cookies from replies (Set-Cookie) are added
// only when the request asked for them.

#include <QByteArray>
#include <QList>
#include <QString>

namespace qx {

struct Cookie {
    QString name;
    QString value;
    QString host; // lower-case host or cookie domain (without a leading dot)
    bool hostOnly = true; // false: also sent to the domain's sub-hosts
};

class CookieJar {
public:
    void clear() { m_cookies.clear(); }
    const QList<Cookie>& cookies() const { return m_cookies; }
    void add(const Cookie& cookie) { m_cookies.append(cookie); }
    // Takes one Set-Cookie value received from `host`; an expired cookie
    // (Max-Age 0 or below) removes every cookie of its name.
    void takeSetCookie(const QByteArray& value, const QString& host);
    // The Cookie header value for a request to `host` ("" when none apply).
    QByteArray headerFor(const QString& host) const;

private:
    QList<Cookie> m_cookies;
};

// Fills `jar` from the cookie text for `address` (cleared first when asked).
void LoadCookies(CookieJar& jar, const QString& cookieText, const QString& address, bool clearFirst);
// "name=value;" for each name, the last cookie of a name winning.
QString SaveCookies(const CookieJar& jar);

// Lower-case host of an address ("" when it has none).
QString HostOfAddress(const QString& address);

} // namespace qx
