#pragma once

// The attachment upload of one article (`upload`): the article's downloaded
// files go to the target site's FTP server through the FTP worker
// (net/ftpthread.h), before or after the article is posted as the plan's
// `postsort` says.
//
// The stage works out the remote folder, hands the pending files to the
// worker and waits for it while pumping messages. An attempt that makes no
// progress for `readtimeout` seconds (the controller's watchdog seconds,
// reset by every byte sent) or that a stop request interrupts is aborted.
// A failed attempt is retried until the worker has no attempt left for the
// failing file. The data connection mode is the passive flag shared with the
// FTP link download (SharedFtpPassive): a rule with `FTPpasv` 0 or 1 sets
// it, a rule with 2 carries on from the mode used last and switches it on
// every retry; WorkController::workcurplan starts every plan turn with
// active connections.
//
// Usage: user-interface thread only. The per-article driver calls `upload`
// before posting, or UploadAfterPosting after it; tests may hand either a
// worker of their own.

#include "core/records.h"

#include <QDateTime>
#include <QString>

namespace qx {

class DataModule;
class TFtpthread;

// The remote folder of an article's files: the publishing rule's `pathfile`
// and its `filesubpath` (time markers expanded for `posttime`) joined, with
// forward slashes, beginning and ending with "/". Not yet checked.
QString RemoteUploadFolder(const TRDataPost& post, const QDateTime& posttime);

// True for "/" and for a chain of folder names, each after a "/" and none
// holding \ / : " < > |, that ends with "/".
bool IsValidRemoteFolder(const QString& folder);

// True when the article has files to upload: its collection rule downloads
// files, its publishing rule uploads them and it has some.
bool HasFilesToUpload(const TRDataFile& file);

// The program's FTP worker, made on first use with its output connected to
// the panes (ConnectFtpWorkerToUi). It keeps its connection open between
// articles and ends with the application object.
TFtpthread& FtpWorker();

// Uploads the article's files; true when there is nothing to upload, when
// every file arrived, and always with the plan's `forcepost`.
bool upload(TFtpthread& worker, const TRDataPlan& plan, const TRDataFile& file);
bool upload(const TRDataPlan& plan, const TRDataFile& file);

// The upload of a plan that posts first. The article is on the site already:
// before anything is sent its row is marked processed, published (with the
// time) and failed by the upload (`errflag` 8), so that neither a stop during
// the upload nor a killed process lets a later run post it a second time.
// The driver's verdict replaces that mark when the upload succeeds.
bool UploadAfterPosting(DataModule& dm, TFtpthread& worker, const TRDataPlan& plan, const TRDataFile& file);

} // namespace qx
