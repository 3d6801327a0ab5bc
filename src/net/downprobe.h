#pragma once

// The FTP link download.
//
// FetchFtpFile retrieves an ftp:// address over one FTP connection kept
// between calls while the server and login stay the same. It honours the
// shared transfer state and reports to the TransferSink. User-interface
// thread only.

#include "net/httpclient.h"

#include <atomic>

namespace qx {

// The passive flag shared with the attachment upload: the FTP link download
// uses it for its data connections and flips it after a failed retrieval.
std::atomic<bool>& SharedFtpPassive();

// Retrieves an ftp:// address into `folder`; `fileName` is in the asked
// name and out the local name. A local file of that name is completed from
// its size on. True when the file was retrieved.
bool FetchFtpFile(const QString& ftpAddress, const QString& folder, int nameType, QString& fileName);

// Closes the kept FTP connection (the main window does this when it closes).
void CloseFtpLinkClient();

} // namespace qx
