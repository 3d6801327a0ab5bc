/*
 * Checks the lock-password helpers. HashLockPassword gives a salted, self-describing PBKDF2-SHA256
 * string that CheckLockPassword verifies. Values in the older stored form are reported as
 * RightLegacy rather than Right, and malformed hashes never match. A stored value must come back
 * unchanged through StoreLockValue, loadbase and initconfig, and it must set or clear islock. An
 * empty password hashes to an empty string, and storing that leaves no lock.
 */
#include "core/lockpassword.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");

TEST(LockPassword, HashIsSaltedSelfDescribingAndChecksOnlyTheRightPassword)
{
    const QString a = HashLockPassword(QStringLiteral("abc123"));
    const QString b = HashLockPassword(QStringLiteral("abc123"));
    // The scheme prefix is followed by the iteration field and then two more dollar-separated
    // fields, the salt and the hash; DamagedHashesNeverMatch splits on exactly these.
    EXPECT_TRUE(a.startsWith(kPrefix + QStringLiteral("i=600000$"))) << a.toStdString();
    EXPECT_TRUE(IsHashedLockValue(a));
    EXPECT_NE(a, b); // a fresh salt each time
    // Guards against the hash ever embedding the legacy stored form used in the next test.
    EXPECT_FALSE(a.contains(QStringLiteral("YWJjMTIz"))); // not the readable old form
    EXPECT_EQ(CheckLockPassword(QStringLiteral("abc123"), a), LockMatch::Right);
    EXPECT_EQ(CheckLockPassword(QStringLiteral("abc123"), b), LockMatch::Right);
    EXPECT_EQ(CheckLockPassword(QStringLiteral("abc124"), a), LockMatch::Wrong);
    EXPECT_EQ(CheckLockPassword(QStringLiteral("ABC123"), a), LockMatch::Wrong);
    EXPECT_EQ(CheckLockPassword(QString(), a), LockMatch::Wrong);
    EXPECT_TRUE(HashLockPassword(QString()).isEmpty()); // no password: no lock
}

TEST(LockPassword, OldBase64ValueIsRecognisedAsLegacy)
{
    // Each legacy case pairs a typed password with a stored value; surrounding spaces and CR LF
    // around the stored text must be ignored.
    const struct {
        const char* typed;
        const char* stored;
        LockMatch expected;
    } cases[] = {
        {"abc123", "YWJjMTIz", LockMatch::RightLegacy},
        {"abc123", "  YWJjMTIz\r\n", LockMatch::RightLegacy}, // as the old encoder left it
        {"abc12", "YWJjMTIz", LockMatch::Wrong},
        {"YWJjMTIz", "YWJjMTIz", LockMatch::Wrong}, // the stored text itself is not the password
        {"", "", LockMatch::Wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CheckLockPassword(QString::fromUtf8(c.typed), QString::fromUtf8(c.stored)), c.expected);
    }
}

TEST(LockPassword, DamagedHashesNeverMatch)
{
    const QString good = HashLockPassword(QStringLiteral("pw"));
    // Stripping the prefix leaves three parts (iterations, salt, hash); each damaged string below
    // is rebuilt from these real parts, so it differs from a valid hash in one field only.
    const QStringList parts = good.mid(kPrefix.size()).split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 3);
    const QString salt = parts[1];
    const QString hash = parts[2];
    // Covers zero and oversized iteration counts, a truncated hash, a missing hash, a missing
    // salt, a hash that is not base64 and a wrong field name; each must give Wrong.
    const QString damaged[] = {
        kPrefix + QStringLiteral("i=0$") + salt + QLatin1Char('$') + hash,
        kPrefix + QStringLiteral("i=999999999$") + salt + QLatin1Char('$') + hash, // would hang the window
        kPrefix + QStringLiteral("i=600000$") + salt + QLatin1Char('$') + hash.left(10),
        kPrefix + QStringLiteral("i=600000$") + salt,
        kPrefix + QStringLiteral("i=600000$$") + hash,
        kPrefix + QStringLiteral("i=600000$") + salt + QStringLiteral("$!!notbase64!!"),
        kPrefix + QStringLiteral("n=600000$") + salt + QLatin1Char('$') + hash,
    };
    for (const QString& d : damaged) {
        SCOPED_TRACE(d.toStdString());
        EXPECT_EQ(CheckLockPassword(QStringLiteral("pw"), d), LockMatch::Wrong);
    }
}

class LockStoreTest : public test::SandboxedTest { };

TEST_F(LockStoreTest, StoredValueComesBackThroughTheLoader)
{
    auto dm = test::OpenProgramFolder(dir());
    const QString hashed = HashLockPassword(QStringLiteral("s3cret"));
    // The loader must return the exact stored string, and initconfig derives islock from it.
    ASSERT_TRUE(StoreLockValue(*dm, hashed));
    TRDATABASE base;
    loadbase(*dm, base);
    EXPECT_EQ(base.lockpwd, hashed);
    TRdataconfig state;
    initconfig(*dm, base, state);
    EXPECT_TRUE(state.islock);

    // base and state are reused, so the reload must overwrite the earlier lock rather than keep
    // it.
    ASSERT_TRUE(StoreLockValue(*dm, QString()));
    loadbase(*dm, base);
    initconfig(*dm, base, state);
    EXPECT_FALSE(state.islock);
}

} // namespace
} // namespace qx
