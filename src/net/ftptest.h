#pragma once

// The publishing rule editor's "测试连接": log in to the FTP server with a
// rule's settings and list the upload folder, the way the upload worker
// would connect (same passive/active mode and proxy).
//
// Usage: call TestFtpLogin on a worker thread (it blocks for up to the
// settings' ReadTimeout); set `cancel` from any thread to end it early. The
// password is handed to libcurl only and never appears in the result.

#include "net/ftpthread.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace qx {

struct FtpTestResult {
    bool ok = false;
    QString error; // the user's message when not ok
    QStringList entries; // names in the upload folder when ok
};

FtpTestResult TestFtpLogin(const FtpWorkerSettings& cfg, const std::atomic<bool>* cancel = nullptr);

} // namespace qx
