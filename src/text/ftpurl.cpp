#include "text/ftpurl.h"

namespace qx {

FtpAddress ParseFtpUrl(const QString& address)
{
    FtpAddress out;
    const QString r = address.mid(6);
    const qsizetype at = r.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString credentials = r.left(at);
        const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
        // "user@host" without a password is not a login the program knows.
        if (colon < 0)
            return out;
        out.user = credentials.left(colon);
        out.password = credentials.mid(colon + 1);
    }
    // The host ends at the first "/": an "@" further on belongs to the path,
    // so "ftp://h/a:b@c" never sends the login to a host named "c".
    const qsizetype slash = r.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        if (slash > at)
            out.host = r.mid(at + 1, slash - at - 1);
        out.path = r.mid(slash + 1);
    } else {
        // "ftp://host" names the server's root.
        out.host = r.mid(at + 1);
    }
    const qsizetype colon = out.host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        out.port = out.host.mid(colon + 1);
        out.host = out.host.left(colon);
    }
    return out;
}

} // namespace qx
