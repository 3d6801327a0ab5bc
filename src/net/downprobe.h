#pragma once

// The probe-first downloader and the FTP link download.
//
// DownloadWithProbe asks for the address only as far as the final reply's
// headers, decides the file name (and whether the file is wanted at all),
// and only then downloads it; the update check uses it, so it always
// verifies certificates. FetchFtpFile retrieves an ftp:// address over one
// FTP connection kept between calls while the server and login stay the
// same. Both honour the shared transfer state and report to the
// TransferSink. User-interface thread only.

#include "net/httpclient.h"

#include <atomic>

namespace qx {

// The probe: its state after GetHead/PostHead.
class TDownHttpcli {
public:
    QString prelocation; // the address the probe reached
    QString filename; // in, the asked name; out, the final name
    QString Filepath;
    int nametype = 0;
    bool onlyhead = false;
    bool headisready = false;
    int Samemod = 2;
    bool Fileissame = false;
    QString ftpLocation; // set when the server redirected to ftp://

    struct Options {
        QString referer;
        QByteArray cookieLine;
        bool compress = false;
        bool cache = false;
        int codePage = 0;
    };
    void GetHead(const QString& address, const Options& options);
    void PostHead(const QString& address, const QByteArray& body, const Options& options);

private:
    void probe(const QString& address, bool post, const QByteArray& body, const Options& options);
};

// Returns a DownloadResult (0 saved, 1 failed, 2 ftp redirect with
// `address` set to it, 3 skipped).
int DownloadWithProbe(QString& address, const QString& referer, const QString& folder, int sameMode,
    int codePage, QString& fileName, int nameType, bool compress, bool cache, bool encodeAddress,
    const QString& cookies);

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
