/*
 * Turns a lock password into a salted PBKDF2-HMAC-SHA256 string and checks typed passwords against
 * either that string or the older Base64 form. HashLockPassword draws a random salt, derives a
 * 32-byte hash and joins prefix, iteration count, salt and hash with '$'. CheckLockPassword splits
 * the same layout back apart, rederives with the stored count, salt and hash length, and compares
 * the two results with CRYPTO_memcmp.
 */
#include "core/lockpassword.h"

#include "core/datamodule.h"
#include "text/codepages.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qx {
namespace {

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
// OWASP's 2023 figure for PBKDF2-HMAC-SHA256; a check takes a fraction of a
// second, once per run of the program.
constexpr int kIterations = 600000;
// A stored count above this is taken for damage, not for a stronger hash: a
// check must not hang the window.
constexpr int kMaxIterations = 10000000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

constexpr auto kB64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
            iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return {};
    return out;
}

// Empty arrays never match, so a failed derive or decode (both give an empty array) cannot count
// as a match. The sizes are compared first because CRYPTO_memcmp needs equal lengths.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && !a.isEmpty()
        && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// With AbortOnBase64DecodingErrors any stray character gives an empty array rather than partial
// bytes, which the checks below then reject.
QByteArray decode(const QString& text)
{
    const auto r
        = QByteArray::fromBase64Encoding(text.toLatin1(), kB64 | QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

} // namespace

QString HashLockPassword(const QString& password)
{
    if (password.isEmpty())
        return {};
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password, salt, kIterations, kHashBytes);
    if (hash.isEmpty())
        return {};
    // Sixteen salt bytes give 22 unpadded Base64 characters and 32 hash bytes give 43, so a new
    // value is the prefix, "i=600000$", 22 characters, '$' and 43 characters.
    return kPrefix + QStringLiteral("i=%1$").arg(kIterations) + QString::fromLatin1(salt.toBase64(kB64))
        + QLatin1Char('$') + QString::fromLatin1(hash.toBase64(kB64));
}

bool IsHashedLockValue(const QString& stored)
{
    return stored.trimmed().startsWith(kPrefix);
}

LockMatch CheckLockPassword(const QString& typed, const QString& stored)
{
    const QString value = stored.trimmed();
    if (value.isEmpty())
        return LockMatch::Wrong;
    if (IsHashedLockValue(value)) {
        const QStringList parts = value.mid(kPrefix.size()).split(QLatin1Char('$'));
        if (parts.size() != 3 || !parts[0].startsWith(QStringLiteral("i=")))
            return LockMatch::Wrong;
        bool ok = false;
        const int iterations = parts[0].mid(2).toInt(&ok);
        const QByteArray salt = decode(parts[1]);
        const QByteArray hash = decode(parts[2]);
        // The hash length, bounded to 16–64 bytes, becomes the derived length, so a value written
        // with another length still checks.
        if (!ok || iterations < 1 || iterations > kMaxIterations || salt.isEmpty() || hash.size() < 16
            || hash.size() > 64)
            return LockMatch::Wrong;
        return sameBytes(derive(typed, salt, iterations, static_cast<int>(hash.size())), hash)
            ? LockMatch::Right
            : LockMatch::Wrong;
    }
    // The old form: Base64 of the system code page's bytes, possibly broken
    // into lines.
    QString legacy = value;
    legacy.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Code page 0 stands for the system code page; a match returns RightLegacy so the caller can
    // store a hash instead.
    const QByteArray typedForm = TextToBytes(typed, 0).toBase64();
    return sameBytes(typedForm, legacy.toLatin1()) ? LockMatch::RightLegacy : LockMatch::Wrong;
}

bool StoreLockValue(DataModule& dm, const QString& value)
{
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(QStringLiteral("update base set lockpwd=:pwd")))
        return false;
    q.bindValue(QStringLiteral(":pwd"), value);
    // Also false when the update changed no row of `base`.
    return q.exec() && q.numRowsAffected() > 0;
}

} // namespace qx
