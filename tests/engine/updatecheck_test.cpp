/*
 * Runs RunUpdateCheck against an HTTPS server, trusted through a test CA, that serves the update
 * description and the companion program rira and counts requests for each. Each test gets a
 * sandboxed program folder holding the old rira and an ini whose updateurl points at that server
 * and whose updatekey is the public half of an Ed25519 key made for the process. describe builds
 * descriptions and signs their UpdateSignedText with that key; tests spoil values and sometimes
 * sign again. The checks look at the outcome, the Info pane, rira's bytes, leftover temporary
 * files, the stored productver and whether Restart is armed. The last two tests call the parser
 * and the signature check directly.
 */
#include "engine/updatecheck.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "net/transfer.h"
#include "support/httpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/testca.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <atomic>
#include <mutex>

namespace qx {
namespace {

// The update service: the description file and a companion build, both
// replaceable by a test; it counts what was asked for.
struct UpdateService {
    // Guards description and companion, which serve writes on the test thread while handlers read
    // them on server threads; the hit counters are atomic and are changed outside the lock.
    std::mutex lock;
    std::string description;
    std::string companion;
    std::atomic<int> descriptionHits{0};
    std::atomic<int> companionHits{0};
    QTemporaryDir caDir;
    // ca is built from caDir's path, so caDir must stay declared before it, as members are
    // initialised in declaration order.
    test::TestCa ca{caDir.path()};
    std::unique_ptr<test::TestHttpServer> https;

    UpdateService()
    {
        // The server needs the CA's certificate and key files, so it is made in the body once ca
        // exists; a failed start is not checked here but by SetUp through error().
        https = std::make_unique<test::TestHttpServer>(ca.certFile(), ca.keyFile());
        https->server().Get("/svc/ra3vezuupdate.inf", [this](const httplib::Request&, httplib::Response& r) {
            ++descriptionHits;
            std::lock_guard<std::mutex> g(lock);
            r.set_content(description, "text/plain");
        });
        https->server().Get("/files/rira", [this](const httplib::Request&, httplib::Response& r) {
            ++companionHits;
            std::lock_guard<std::mutex> g(lock);
            r.set_content(companion, "application/octet-stream");
        });
        https->start();
    }
    // Replaces both bodies and zeroes both counters, so any hit count a test reads covers only the
    // checks since its last serve.
    void serve(const QString& desc, const QByteArray& build = {})
    {
        std::lock_guard<std::mutex> g(lock);
        description = desc.toStdString();
        companion = build.toStdString();
        descriptionHits = 0;
        companionHits = 0;
    }
};

UpdateService& service()
{
    // One service and CA are shared by every test in the process, and each test sets its content
    // through serve.
    static UpdateService* s = new UpdateService; // lives to the end of the process
    return *s;
}

// A key pair made for the tests' process: its public half goes into the ini
// as the added key, its private half signs the descriptions.
class TestKey {
public:
    // EVP_PKEY_Q_keygen returns null when it fails; ok() reports that, and tests assert it before
    // using the key.
    TestKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    {
    }
    ~TestKey() { EVP_PKEY_free(m_key); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // An Ed25519 public key is 32 raw bytes; n receives the length written, and the Base64 of that
    // many bytes is the form written to the ini.
    QString publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char*>(raw.data()), &n);
        return QString::fromLatin1(raw.left(qsizetype(n)).toBase64());
    }
    // Ed25519 signs the whole message in one pass, so DigestSignInit takes no digest and
    // DigestSign gets the full text. The 64-byte signature is returned in Base64, or an empty
    // string if either call fails.
    QString sign(const QByteArray& text) const
    {
        QByteArray sig(64, '\0');
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) == 1
            && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()))
                == 1;
        EVP_MD_CTX_free(ctx);
        return ok ? QString::fromLatin1(sig.left(qsizetype(n)).toBase64()) : QString();
    }
    bool ok() const { return m_key != nullptr; }

private:
    EVP_PKEY* m_key;
};

// A single key for the process, so every description in every test is signed by the key whose
// public half SetUp writes to the ini.
const TestKey& releaseKey()
{
    static const TestKey key;
    return key;
}

// Each script is 27 bytes, and the two differ only in the version they echo, which
// CompanionVersion is expected to report.
const QByteArray kOldCompanion = "#!/bin/sh\necho rira 3.0.10\n";
const QByteArray kNewCompanion = "#!/bin/sh\necho rira 3.0.20\n";

QString sha256(const QByteArray& bytes)
{
    // Lower-case hex, the form describe writes as updater_sha256.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class UpdateCheckTest : public test::SandboxedTest {
protected:
    // Each test gets a fresh program folder, a 20-second read timeout, the test CA as its
    // certificate file, an unarmed restart, an owner-executable old rira, and updateurl and
    // updatekey aimed at the shared service and key.
    void SetUp() override
    {
        SandboxedTest::SetUp();
        ASSERT_TRUE(service().ca.ok()) << service().ca.error().toStdString();
        ASSERT_TRUE(service().https->error().isEmpty()) << service().https->error().toStdString();
        dm = test::OpenProgramFolder(dir());
        ini = std::make_unique<IniFile>(dir() + QStringLiteral("Quorvix.ini"));
        TransferSettings settings;
        settings.readtimeout = 20;
        settings.caFile = service().ca.caFile();
        SetTransferSettings(settings);
        Restart() = {};
        writeFile(QStringLiteral("rira"), kOldCompanion);
        QFile::setPermissions(
            path(QStringLiteral("rira")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ini->writeString(QStringLiteral("base"), QStringLiteral("updateurl"), service().https->url("/svc"));
        ASSERT_TRUE(releaseKey().ok());
        ini->writeString(QStringLiteral("base"), QStringLiteral("updatekey"), releaseKey().publicKey());
    }
    void TearDown() override
    {
        // Restart is cleared, and the ini and data module are released before the sandbox's own
        // teardown runs.
        Restart() = {};
        ini.reset();
        dm.reset();
        SandboxedTest::TearDown();
    }
    // A description of product build `product` with the companion `build`
    // served at its address; `edit` may spoil a value.
    // The description is signed by the test's key.
    static QString describe(
        const QString& product, const QByteArray& build, const QString& companionVer = "3.0.20")
    {
        // Each value sits between # marks on its own CRLF line. Size and hash are taken from the
        // build passed in, e.g. 27 for kNewCompanion, so a test can describe one build and serve
        // another.
        const QString text
            = QStringLiteral("[update]\r\n#product_ver=%1#\r\n#updater_ver=%2#\r\n#updater_size=%3#\r\n"
                             "#updater_url=%4#\r\n#updater_sha256=%5#\r\n")
                  .arg(product, companionVer, QString::number(build.size()),
                      service().https->url("/files/rira"), sha256(build));
        return resign(text);
    }
    // `text` with a signature of what it says now.
    static QString resign(QString text)
    {
        // Any signature line is removed first, and what is left is parsed and signed; a test that
        // edits a value calls this again so that only the edit is under test.
        text.remove(QRegularExpression(QStringLiteral("#updater_sig=[^#]*#\r\n")));
        return text
            + QStringLiteral("#updater_sig=%1#\r\n")
                  .arg(releaseKey().sign(UpdateSignedText(ReadUpdateDescription(text))));
    }
    // runningVersion is fixed at 3.0.17 while installed is what the installedVersion callback
    // reports, so passing a later installed version makes it look as if a newer build is already
    // on disk.
    UpdateOutcome check(
        const QString& installed = QStringLiteral("3.0.17"), int mode = 2, const QString& arg = QString())
    {
        UpdateOptions o;
        o.mode = mode;
        o.restartArg = arg;
        o.runningVersion = QStringLiteral("3.0.17");
        o.installedVersion = [installed] { return installed; };
        return RunUpdateCheck(*dm, *ini, o);
    }
    QString record() const { return Panes().text(Pane::Info); }
    QStringList leftovers() const
    {
        // Hidden files starting with .rira in the program folder; every path, refused or
        // successful, must leave none.
        return QDir(dir()).entryList({QStringLiteral(".rira*")}, QDir::Files | QDir::Hidden);
    }
    void setProductver(int v)
    {
        QSqlQuery(dm->base()).exec(QStringLiteral("update base set productver=%1").arg(v));
    }
    int productver()
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select productver from base"));
        // Gives -1 when the base table has no row.
        return q.next() ? q.value(0).toInt() : -1;
    }

    std::unique_ptr<DataModule> dm;
    std::unique_ptr<IniFile> ini;
};

TEST_F(UpdateCheckTest, WithoutAnHttpsAddressNothingIsAsked)
{
    service().serve(describe(QStringLiteral("9"), kNewCompanion), kNewCompanion);
    ini->writeString(QStringLiteral("base"), QStringLiteral("updateurl"), QString());
    EXPECT_EQ(check(), UpdateOutcome::NotConfigured);
    EXPECT_TRUE(record().contains(QStringLiteral("提示：未设置升级服务地址，不检查更新")));

    QString plain = service().https->url("/svc");
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    ini->writeString(QStringLiteral("base"), QStringLiteral("updateurl"), plain);
    EXPECT_EQ(check(), UpdateOutcome::AddressRefused);
    EXPECT_TRUE(record().contains(QStringLiteral("警告：升级服务地址必须以https://开头，不检查更新")));

    EXPECT_EQ(service().descriptionHits, 0);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kOldCompanion);
    EXPECT_FALSE(Restart().armed);
}

TEST_F(UpdateCheckTest, AnAnswerMissingAValueChangesNothing)
{
    // Each required value in turn is blanked to spaces, which trimming makes empty, and the
    // description is not signed again. An incomplete description is reported as NoService, not as
    // a signature problem, and the companion is never fetched.
    for (const char* key : {"product_ver", "updater_ver", "updater_size", "updater_url"}) {
        SCOPED_TRACE(key);
        Panes().clear(Pane::Info);
        QString desc = describe(QStringLiteral("9"), kNewCompanion);
        // The # marks stay, so the key is present but its value is blank.
        desc.replace(QRegularExpression(QStringLiteral("#%1=[^#]*#").arg(QString::fromLatin1(key))),
            QStringLiteral("#%1=  #").arg(QString::fromLatin1(key)));
        service().serve(desc, kNewCompanion);
        EXPECT_EQ(check(QStringLiteral("9.0")), UpdateOutcome::NoService);
        EXPECT_TRUE(record().contains(QStringLiteral("未连接到QX升级中心")));
        EXPECT_EQ(service().companionHits, 0);
    }
    // No service at that address at all.
    ini->writeString(
        QStringLiteral("base"), QStringLiteral("updateurl"), service().https->url("/nothing-here"));
    EXPECT_EQ(check(QStringLiteral("9.0")), UpdateOutcome::NoService);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kOldCompanion);
    EXPECT_FALSE(Restart().armed);
}

TEST_F(UpdateCheckTest, NewerCompanionIsKeptOnlyWhenSizeAndHashMatch)
{
    // productver 7 equals the description's product_ver, so no product update follows and only the
    // companion step is tested. Every refused case must leave the old rira bytes and no temporary
    // file behind.
    setProductver(7);
    struct Case {
        const char* name;
        QString description;
        QByteArray served;
    };
    // The same 27 bytes long as kNewCompanion, so only the hash can tell them apart.
    const QByteArray forged = "#!/bin/sh\necho rira 3.0.21\n"; // same size, other bytes
    QString wrongSize = describe(QStringLiteral("7"), kNewCompanion);
    // 27 becomes 1,27, and since commas are dropped when it is read the size is 127, which the 27
    // bytes served do not match; resign keeps the signature valid.
    wrongSize.replace(QStringLiteral("#updater_size=%1#").arg(kNewCompanion.size()),
        QStringLiteral("#updater_size=1,%1#").arg(kNewCompanion.size()));
    QString noHash = describe(QStringLiteral("7"), kNewCompanion);
    // An empty updater_sha256, signed again, so the refusal comes from the missing hash alone.
    noHash.replace(sha256(kNewCompanion), QString());
    QString plainUrl = describe(QStringLiteral("7"), kNewCompanion);
    // Not signed again: the URL is not part of UpdateSignedText, so the signature still holds and
    // the http scheme alone causes the refusal.
    plainUrl.replace(QStringLiteral("#updater_url=https://"), QStringLiteral("#updater_url=http://"));
    const Case refused[] = {
        {"wrong hash", describe(QStringLiteral("7"), kNewCompanion), forged},
        {"wrong size", resign(wrongSize), kNewCompanion},
        {"no hash", resign(noHash), kNewCompanion},
        {"http address", plainUrl, kNewCompanion},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Panes().clear(Pane::Info);
        service().serve(c.description, c.served);
        EXPECT_EQ(check(), UpdateOutcome::CompanionFailed);
        EXPECT_TRUE(record().contains(QStringLiteral("升级程序rira更新失败，升级未完成")))
            << record().toStdString();
        EXPECT_EQ(readFile(QStringLiteral("rira")), kOldCompanion);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }

    // The right build is written beside, renamed into place and runs.
    Panes().clear(Pane::Info);
    service().serve(describe(QStringLiteral("7"), kNewCompanion), kNewCompanion);
    // One companion download: rira now holds the new bytes and reports 3.0.20, and there is no
    // restart.
    EXPECT_EQ(check(), UpdateOutcome::NothingNewer); // product_ver equal to productver
    EXPECT_EQ(service().companionHits, 1);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kNewCompanion);
    EXPECT_TRUE(record().contains(QStringLiteral("升级程序rira已更新")));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(CompanionVersion(dir()), QStringLiteral("3.0.20"));
    EXPECT_FALSE(Restart().armed);

    // Now version and size match: not fetched again.
    service().serve(describe(QStringLiteral("7"), kNewCompanion), kNewCompanion);
    // The served companion's version and size now equal what is in place, so it is not downloaded
    // again.
    EXPECT_EQ(check(), UpdateOutcome::NothingNewer);
    EXPECT_EQ(service().companionHits, 0);
}

TEST_F(UpdateCheckTest, NewerBuildHandsOverOnlyWhenInstalled)
{
    // rira is made new first so the companion step has nothing to fetch, and the ini's product ver
    // of 3 is the value expected in the database afterwards.
    writeFile(QStringLiteral("rira"), kNewCompanion);
    ini->writeInteger(QStringLiteral("product"), QStringLiteral("ver"), 3);
    service().serve(describe(QStringLiteral("3.0.18"), kNewCompanion), kNewCompanion);

    // Known to the service but not installed yet: said, nothing armed.
    EXPECT_EQ(check(QStringLiteral("3.0.17")), UpdateOutcome::NewerNotInstalled);
    EXPECT_TRUE(record().contains(QStringLiteral("提示：QX已有新版本3.0.18，请用系统的软件包管理器更新")));
    EXPECT_FALSE(Restart().armed);
    EXPECT_EQ(productver(), 3); // the ini's build number was stored
    EXPECT_EQ(service().companionHits, 0);

    // Installed: the restart is armed with the mode and the argument.
    EXPECT_EQ(check(QStringLiteral("3.0.18"), 1, QStringLiteral("/auto")), UpdateOutcome::HandOver);
    EXPECT_TRUE(Restart().armed);
    EXPECT_EQ(Restart().mode, 1);
    EXPECT_EQ(Restart().argument, QStringLiteral("/auto"));

    // A product_ver the database has seen launches nothing.
    Restart() = {};
    // After Restart is cleared, productver 4 matched by product_ver 4 gives NothingNewer even
    // though the installed build differs from the running one.
    setProductver(4);
    service().serve(describe(QStringLiteral("4"), kNewCompanion), kNewCompanion);
    EXPECT_EQ(check(QStringLiteral("3.0.18")), UpdateOutcome::NothingNewer);
    EXPECT_FALSE(Restart().armed);
}

// Whoever serves the description must also hold a release key: a missing,
// forged or re-used signature changes nothing and says why, and an older
// signed description served again brings no older companion back.
TEST_F(UpdateCheckTest, OnlyADescriptionSignedByAKnownKeyIsFollowed)
{
    // Every refused description gives SignatureRefused with its message, no download, the old rira
    // and no restart. swapped carries the good description's signature over a description of
    // another build and version, so the signed text no longer matches. @@@@ is not Base64 and is
    // reported like a wrong key.
    setProductver(7);
    const TestKey stranger;
    ASSERT_TRUE(stranger.ok());
    const QString good = describe(QStringLiteral("7"), kNewCompanion);
    QString unsigned_ = good;
    // With the signature line removed the description has no updater_sig value at all.
    unsigned_.remove(QRegularExpression(QStringLiteral("#updater_sig=[^#]*#")));
    QString strangers = good;
    strangers.replace(QRegularExpression(QStringLiteral("#updater_sig=[^#]*#")),
        QStringLiteral("#updater_sig=%1#").arg(stranger.sign(UpdateSignedText(ReadUpdateDescription(good)))));
    // The signature of the real description over a forged build.
    const QByteArray forged = "#!/bin/sh\necho rira 9.9.99; evil\n";
    QString swapped = describe(QStringLiteral("7"), forged, QStringLiteral("9.9.99"));
    swapped.replace(QRegularExpression(QStringLiteral("#updater_sig=[^#]*#")),
        QStringLiteral("#updater_sig=%1#").arg(ReadUpdateDescription(good).updaterSig));
    QString garbage = good;
    garbage.replace(
        QRegularExpression(QStringLiteral("#updater_sig=[^#]*#")), QStringLiteral("#updater_sig=@@@@#"));
    const struct {
        const char* what;
        QString description;
        QByteArray served;
        const char* message;
    } refused[] = {
        {"missing", unsigned_, kNewCompanion, "警告：升级说明没有签名，不予采用，未做任何更新"},
        {"another key", strangers, kNewCompanion,
            "警告：升级说明的签名不是发布密钥的签名，不予采用，未做任何更新"},
        {"another build", swapped, forged, "警告：升级说明的签名不是发布密钥的签名，不予采用，未做任何更新"},
        {"not Base64", garbage, kNewCompanion,
            "警告：升级说明的签名不是发布密钥的签名，不予采用，未做任何更新"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Panes().clear(Pane::Info);
        service().serve(c.description, c.served);
        EXPECT_EQ(check(QStringLiteral("9.0")), UpdateOutcome::SignatureRefused);
        EXPECT_TRUE(record().contains(QString::fromUtf8(c.message))) << record().toStdString();
        EXPECT_EQ(service().companionHits, 0);
        EXPECT_EQ(readFile(QStringLiteral("rira")), kOldCompanion);
        EXPECT_FALSE(Restart().armed);
    }
    // The added key is one more key, never the only one: without it the
    // test's signature is a stranger's, and the release key built in stays.
    ini->writeString(QStringLiteral("base"), QStringLiteral("updatekey"), QString());
    service().serve(good, kNewCompanion);
    EXPECT_EQ(check(), UpdateOutcome::SignatureRefused);
    // Called directly with an added key: the stranger's public half rejects the good signature and
    // the test key's accepts it.
    EXPECT_EQ(CheckUpdateSignature(ReadUpdateDescription(good), stranger.publicKey()), UpdateSignature::Bad);
    EXPECT_EQ(
        CheckUpdateSignature(ReadUpdateDescription(good), releaseKey().publicKey()), UpdateSignature::Good);
    // The test key goes back into the ini so the good description can be followed.
    ini->writeString(QStringLiteral("base"), QStringLiteral("updatekey"), releaseKey().publicKey());

    // The good one is followed; then a replayed older one is not.
    Panes().clear(Pane::Info);
    service().serve(good, kNewCompanion);
    EXPECT_EQ(check(), UpdateOutcome::NothingNewer);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kNewCompanion);
    Panes().clear(Pane::Info);
    // A correctly signed description of the old 3.0.10 companion is not followed, because its
    // version is below the 3.0.20 now in place: no download, and rira keeps the new bytes.
    service().serve(describe(QStringLiteral("7"), kOldCompanion, QStringLiteral("3.0.10")), kOldCompanion);
    EXPECT_EQ(check(), UpdateOutcome::NothingNewer);
    EXPECT_EQ(service().companionHits, 0);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kNewCompanion);
    EXPECT_TRUE(record().contains(QStringLiteral("升级说明中的升级程序版本3.0.10低于已有的3.0.20，不更新")))
        << record().toStdString();
}

// An installed copy belongs to the package manager: a good description of
// a newer build is only reported, and no program is fetched or started.
TEST_F(UpdateCheckTest, AnInstalledCopyOnlyReportsANewerVersion)
{
    setProductver(3);
    service().serve(describe(QStringLiteral("3.0.18"), kNewCompanion), kNewCompanion);
    UpdateOptions o;
    o.runningVersion = QStringLiteral("3.0.17");
    bool asked = false;
    // asked records whether the callback ran; with installedCopy set it must stay false.
    o.installedVersion = [&asked] {
        asked = true;
        return QStringLiteral("3.0.18");
    };
    o.installedCopy = true;
    EXPECT_EQ(RunUpdateCheck(*dm, *ini, o), UpdateOutcome::NewerNotInstalled);
    EXPECT_TRUE(record().contains(QStringLiteral("提示：QX已有新版本3.0.18，请用系统的软件包管理器更新")));
    EXPECT_EQ(service().companionHits, 0);
    EXPECT_EQ(readFile(QStringLiteral("rira")), kOldCompanion);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(Restart().armed);
    EXPECT_FALSE(IsInstalledCopy()); // the test program is a build, not an installation
}

TEST(UpdateDescription, ValuesAreTrimmedAndSizeLosesItsCommas)
{
    // Values are trimmed and size loses its commas, so 1,234,567 becomes 1234567. Missing sha256
    // and sig read as empty, yet the description is still complete; a description with product_ver
    // alone is not. The description URL appends ra3vezuupdate.inf to the base with a slash.
    const UpdateDescription d = ReadUpdateDescription(QStringLiteral(
        "#product_ver= 3.0.18 #\n#updater_ver=3.1#\n#updater_size= 1,234,567 #\n#updater_url=https://h/r#"));
    EXPECT_EQ(d.productVer, QStringLiteral("3.0.18"));
    EXPECT_EQ(d.updaterSize, QStringLiteral("1234567"));
    EXPECT_EQ(d.updaterUrl, QStringLiteral("https://h/r"));
    EXPECT_TRUE(d.updaterSha256.isEmpty());
    EXPECT_TRUE(d.updaterSig.isEmpty());
    EXPECT_TRUE(d.complete());
    EXPECT_FALSE(ReadUpdateDescription(QStringLiteral("#product_ver=1#")).complete());
    EXPECT_EQ(UpdateDescriptionUrl(QStringLiteral("https://u.example/a")),
        QStringLiteral("https://u.example/a/ra3vezuupdate.inf"));
}

// A signature made by the release owner's command (README) with the release
// key: the built-in key is its public half.
TEST(UpdateSignatureTest, TheReleaseCommandsSignatureIsGoodForTheBuiltInKey)
{
    UpdateDescription d;
    d.productVer = QStringLiteral("7");
    d.updaterVer = QStringLiteral("3.0.20");
    d.updaterSize = QStringLiteral("27");
    d.updaterSha256 = QStringLiteral("abc");
    d.updaterSig = QStringLiteral(
        "bnv9n07LDwzCWWOVMYWyn3csinrtRIbGN8c8ybCPVTGb8SUY0KDe/i9bDEj6U3NLV3FAIXAhgX9zp24VYTcbDg==");
    // The signed text is a fixed first line followed by name, version, size, sha256 and product
    // lines, each ending in a newline; the URL is not in it.
    EXPECT_EQ(UpdateSignedText(d),
        QByteArray("quorvix-update-1\nname=rira\nversion=3.0.20\nsize=27\nsha256=abc\nproduct=7\n"));
    // An empty added key leaves only the built-in key, which accepts this signature; changing
    // product from 7 to 8 changes the signed text, and the signature then fails.
    EXPECT_EQ(CheckUpdateSignature(d, QString()), UpdateSignature::Good);
    d.productVer = QStringLiteral("8");
    EXPECT_EQ(CheckUpdateSignature(d, QString()), UpdateSignature::Bad);
}

} // namespace
} // namespace qx
