/*
 * Checks the update service for a newer build and keeps the companion program current.
 * RunUpdateCheck reads the service address from the ini file, fetches the description with retries
 * and parses its "#key=value#" fields. It refuses the description unless its Ed25519 signature
 * over UpdateSignedText verifies with the built-in key or the added key. Only then does it refresh
 * the companion and compare the described product version with the stored, running and installed
 * builds, to decide whether to report, do nothing or arm a restart. Every network call goes
 * through fetch, which honours the stop request and brackets the transfer with BeginTransfer and
 * EndTransfer.
 */
#include "engine/updatecheck.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/panes.h"
#include "core/platform.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "net/httpclient.h"
#include "net/transfer.h"
#include "qx_version.h"
#include "text/files.h"
#include "text/versions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace qx {
namespace {

QString valueOf(const QString& text, const char* key)
{
    // The lazy match stops at the first '#' after the key, so a value cannot contain '#':
    // "#product_ver=5#" gives "5". A missing key gives an empty capture, which is "" after
    // trimming.
    const QRegularExpression re(QStringLiteral("#%1=([\\s\\S]*?)#").arg(QString::fromLatin1(key)),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(text).captured(1).trimmed();
}

bool isHttps(const QString& address)
{
    const QUrl url(address.trimmed());
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

// One GET against the update service: certificates checked, no redirect to
// another host or down to http. The body goes to `file` when given.
bool fetch(const QString& url, QByteArray* body, QFile* file)
{
    // A pending stop makes the fetch fail without touching the network, which also ends the retry
    // loop in RunUpdateCheck.
    if (StopRequested())
        return false;
    BeginTransfer();
    TJclhttp client;
    TJclhttp::Request rq;
    rq.url = url;
    rq.allowInvalidCerts = false;
    rq.strictRedirects = true;
    rq.userAgent = CurrentTransferSettings().userAgent;
    rq.file = file;
    const TJclhttp::Reply reply = client.run(rq);
    EndTransfer();
    // Success needs a transfer without error, cancellation or size overflow, and a 2xx status, so
    // the body of an error page is never handed back.
    const bool ok = reply.code == CURLE_OK && !reply.cancelled && !reply.overLimit && reply.status >= 200
        && reply.status < 300;
    if (ok && body)
        *body = reply.body;
    return ok;
}

QString fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error part-way gives "", which never equals a 64-digit hash, so the caller treats it
    // as a mismatch.
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

void say(const QString& text, PaneColor colour)
{
    WritePane(Pane::Info, text, colour);
}

// Brings the companion to the described version. False (with the message
// written) when it could not; the old file is then left as it was.
bool refreshCompanion(const QString& programDir, const UpdateDescription& d)
{
    const QString name = CompanionFileName();
    const QString path = QFileInfo(programDir + QLatin1Char('/') + name).absoluteFilePath();
    bool sizeOk = false;
    // ReadUpdateDescription has already removed the commas, so "1,234" parses as 1234. A value
    // that is not a number leaves sizeOk false.
    const qint64 size = d.updaterSize.toLongLong(&sizeOk);
    const QFileInfo current(path);
    if (current.isFile()) {
        // A signed description stays signed: one of an older companion,
        // served again, must not bring that companion back.
        const QString have = CompanionVersion(programDir);
        const int order = CompareVersions(have, d.updaterVer);
        if (order > 0)
            say(QStringLiteral("\r\n升级说明中的升级程序版本%1低于已有的%2，不更新").arg(d.updaterVer, have),
                PaneColor::Green);
        // The same version with the same size on disk counts as current. The same version with
        // another size, or a size that does not parse, falls through to a fresh download.
        if (order > 0 || (order == 0 && sizeOk && current.size() == size))
            return true;
    }

    const auto failed = [&name] {
        say(QStringLiteral("\r\n升级程序%1更新失败，升级未完成").arg(name), PaneColor::Green);
        return false;
    };
    // Without its hash a downloaded program cannot be told from a forged one.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const QString sha = d.updaterSha256.toLower();
    // A SHA-256 written in hex is exactly 64 digits; the description's value is lowercased before
    // the pattern is checked.
    if (!sizeOk || size <= 0 || !hex.match(sha).hasMatch() || !isHttps(d.updaterUrl))
        return failed();

    // The temporary file sits in the target's own folder, so the rename below stays on one file
    // system. Qt replaces XXXXXX with a unique suffix.
    QTemporaryFile download(
        QFileInfo(path).absolutePath() + QStringLiteral("/.") + name + QStringLiteral("-XXXXXX"));
    if (!download.open())
        return failed();
    const bool got = fetch(d.updaterUrl, nullptr, &download);
    // Buffered bytes are flushed first, so the size and the hash cover the whole download.
    download.flush();
    if (!got || download.size() != size || fileSha256(download.fileName()) != sha)
        return failed();
    // Gives the owner read, write and execute and takes every permission from everyone else.
    download.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    download.close();
    // rename() replaces the old file in one step: a reader sees the old or the new one.
    if (std::rename(QFile::encodeName(download.fileName()).constData(), QFile::encodeName(path).constData())
        != 0)
        return failed();
    // Auto-removal stays on for every earlier failure, so a partial download is deleted. It is
    // switched off only once the file lives under the companion's name.
    download.setAutoRemove(false);
    say(QStringLiteral("\r\n升级程序%1已更新").arg(name), PaneColor::Blue);
    return true;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool verifiedBy(const QByteArray& rawKey, const QByteArray& text, const QByteArray& signature)
{
    // Ed25519 keys are 32 bytes and signatures are 64; any other length is refused before OpenSSL
    // is called.
    if (rawKey.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(rawKey.constData()), static_cast<size_t>(rawKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
    // EVP_DigestVerify covers the whole text.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<size_t>(signature.size()),
               reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()))
        == 1;
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    // AbortOnBase64DecodingErrors makes any character outside the alphabet fail instead of being
    // skipped. The text is trimmed first, so surrounding spaces still pass.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

int storedProductVersion(DataModule& dm)
{
    QSqlQuery q(dm.base());
    // A failed query or an empty table gives 0, so any positive described version then compares as
    // newer.
    if (q.exec(QStringLiteral("select productver from base")) && q.next())
        return q.value(0).toInt();
    return 0;
}

} // namespace

bool UpdateDescription::complete() const
{
    // The hash and the signature are not required here: a missing signature is reported later as
    // Missing, and a bad hash fails in refreshCompanion.
    return !productVer.isEmpty() && !updaterVer.isEmpty() && !updaterSize.isEmpty() && !updaterUrl.isEmpty();
}

UpdateDescription ReadUpdateDescription(const QString& text)
{
    UpdateDescription d;
    d.productVer = valueOf(text, "product_ver");
    d.updaterVer = valueOf(text, "updater_ver");
    d.updaterSize = valueOf(text, "updater_size").remove(QLatin1Char(','));
    d.updaterUrl = valueOf(text, "updater_url");
    d.updaterSha256 = valueOf(text, "updater_sha256");
    d.updaterSig = valueOf(text, "updater_sig");
    return d;
}

QByteArray UpdateSignedText(const UpdateDescription& d)
{
    // The name comes from CompanionFileName rather than from the description, so a signature made
    // for another file name does not verify. Lowercasing the hash keeps its case from changing the
    // signed bytes.
    return QStringLiteral("quorvix-update-1\nname=%1\nversion=%2\nsize=%3\nsha256=%4\nproduct=%5\n")
        .arg(CompanionFileName(), d.updaterVer, d.updaterSize, d.updaterSha256.toLower(), d.productVer)
        .toUtf8();
}

UpdateSignature CheckUpdateSignature(const UpdateDescription& d, const QString& extraKey)
{
    // Missing is kept apart from Bad so the work record can say which case it was.
    if (d.updaterSig.isEmpty())
        return UpdateSignature::Missing;
    const auto signature = strictBase64(d.updaterSig);
    if (!signature)
        return UpdateSignature::Bad;
    const QByteArray text = UpdateSignedText(d);
    QList<QByteArray> keys{*strictBase64(QString::fromLatin1(kUpdateReleaseKey))};
    // The setting adds a key; the release key stays whatever it says.
    if (const auto added = strictBase64(extraKey); added && !added->isEmpty())
        keys << *added;
    for (const QByteArray& key : keys)
        if (verifiedBy(key, text, *signature))
            return UpdateSignature::Good;
    return UpdateSignature::Bad;
}

bool IsInstalledCopy()
{
    return QFileInfo::exists(
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kInstalledMarker));
}

QString UpdateDescriptionUrl(const QString& serviceAddress)
{
    QString base = serviceAddress.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QString::fromLatin1(kProductId) + QStringLiteral("update.inf");
}

bool IsUpdateServiceAddress(const QString& address)
{
    return isHttps(address);
}

UpdateOutcome RunUpdateCheck(DataModule& dm, IniFile& ini, const UpdateOptions& options)
{
    const QString address
        = ini.readString(QStringLiteral("base"), QString::fromLatin1(kUpdateUrlKey)).trimmed();
    if (address.isEmpty()) {
        say(QStringLiteral("\r\n提示：未设置升级服务地址，不检查更新"), PaneColor::Green);
        return UpdateOutcome::NotConfigured;
    }
    if (!IsUpdateServiceAddress(address)) {
        say(QStringLiteral("\r\n警告：升级服务地址必须以https://开头，不检查更新"), PaneColor::Purple);
        return UpdateOutcome::AddressRefused;
    }

    // Clears any earlier stop request, so it cannot cancel this check before it starts.
    StopRequest().store(false);
    const QString url = UpdateDescriptionUrl(address);
    QByteArray body;
    bool got = false;
    // Makes trymax + 1 attempts in all, so trymax 2 allows up to three GETs. The loop ends at the
    // first success or at a stop request.
    for (int tries = BaseSettings().trymax + 1; tries > 0 && !got && !StopRequested(); --tries)
        got = fetch(url, &body, nullptr);
    // A failed fetch parses an empty text, which is incomplete, so no answer and a missing value
    // both end as NoService.
    const UpdateDescription d = ReadUpdateDescription(got ? QString::fromUtf8(body) : QString());
    if (!d.complete()) {
        say(QStringLiteral("\r\n未连接到QX升级中心"), PaneColor::Green);
        return UpdateOutcome::NoService;
    }

    switch (
        CheckUpdateSignature(d, ini.readString(QStringLiteral("base"), QString::fromLatin1(kUpdateKeyKey)))) {
    case UpdateSignature::Good:
        break;
    case UpdateSignature::Missing:
        say(QStringLiteral("\r\n警告：升级说明没有签名，不予采用，未做任何更新"), PaneColor::Purple);
        return UpdateOutcome::SignatureRefused;
    case UpdateSignature::Bad:
        say(QStringLiteral("\r\n警告：升级说明的签名不是发布密钥的签名，不予采用，未做任何更新"),
            PaneColor::Purple);
        return UpdateOutcome::SignatureRefused;
    }

    const QString running
        = options.runningVersion.isEmpty() ? QStringLiteral(QX_VERSION) : options.runningVersion;
    // An explicit option decides; when it is unset, the marker file beside the executable decides.
    if (options.installedCopy.value_or(IsInstalledCopy())) {
        // The package manager owns every file of an installed copy: nothing
        // is downloaded or run, the user only hears of the newer version.
        if (CompareVersions(d.productVer, running) > 0) {
            say(QStringLiteral("\r\n提示：QX已有新版本%1，请用系统的软件包管理器更新").arg(d.productVer),
                PaneColor::Green);
            return UpdateOutcome::NewerNotInstalled;
        }
        return UpdateOutcome::NothingNewer;
    }

    if (!refreshCompanion(dm.programDir(), d))
        return UpdateOutcome::CompanionFailed;

    // The stored version is raised to the ini's [product] ver when that is higher. If storing
    // fails, the old value is kept for the comparison and the database error is shown.
    int productver = storedProductVersion(dm);
    const int iniVer = ini.readInteger(QStringLiteral("product"), QStringLiteral("ver"), 0);
    if (iniVer > productver) {
        if (StoreProductVersion(dm, iniVer))
            productver = iniVer;
        else
            say(QStringLiteral("警告：") + dm.base().lastError().text(), PaneColor::Red);
    }
    // A described version that is not above the stored one ends the check, whatever the running
    // build is.
    if (CompareVersions(d.productVer, QString::number(productver)) <= 0)
        return UpdateOutcome::NothingNewer;

    const QString installed = options.installedVersion
        ? options.installedVersion()
        : FileVersionOf(QCoreApplication::applicationFilePath());
    // A build on disk newer than the running one means the package was replaced under the running
    // program. The restart is armed with the caller's mode and argument, and the caller closes the
    // program.
    if (CompareVersions(installed, running) > 0) {
        Restart().armed = true;
        Restart().mode = options.mode;
        Restart().argument = options.restartArg;
        return UpdateOutcome::HandOver;
    }
    // Otherwise a newer described build is only mentioned; nothing is downloaded or run.
    if (CompareVersions(d.productVer, running) > 0) {
        say(QStringLiteral("\r\n提示：QX已有新版本%1，请用系统的软件包管理器更新").arg(d.productVer),
            PaneColor::Green);
        return UpdateOutcome::NewerNotInstalled;
    }
    return UpdateOutcome::NothingNewer;
}

} // namespace qx
