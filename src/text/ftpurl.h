#pragma once

#include <QString>

namespace qx {

// The parts of an ftp:// address. Anonymous login unless the address
// carries "user:password@".
struct FtpAddress {
    QString user = QStringLiteral("anonymous");
    QString password = QStringLiteral("anonymous@example.com");
    QString host;
    QString port = QStringLiteral("21");
    QString path; // without the leading "/"
};

FtpAddress ParseFtpUrl(const QString& address);

} // namespace qx
