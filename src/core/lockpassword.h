#pragma once

// The configuration lock's password, as kept in `base`.`lockpwd`.
//
// The lock guards the configuration windows of this program, not its files:
// whoever can read qx.sdb can read or change every setting directly. To keep
// the password itself from being read back out of the file, the column holds
// a salted PBKDF2-HMAC-SHA256 hash in a self-describing form,
//     $pbkdf2-sha256$i=<iterations>$<salt>$<hash>
// (salt and hash in Base64 without padding). Older configurations hold the
// Base64 of the password's bytes in the system code page; such a value still
// unlocks once, and the caller then replaces it with the hash.
//
// No widgets here; every function may run on any thread, but the database
// functions only on the thread that owns the data module.

#include <QString>

namespace qx {

class DataModule;

// The stored form of a new lock password ("" for an empty password: no lock).
QString HashLockPassword(const QString& password);

enum class LockMatch {
    Wrong,
    Right,
    // Right, but the stored value is of the old readable kind and should be
    // replaced by HashLockPassword().
    RightLegacy,
};

// Compares a typed password with the stored value, in constant time for a
// given stored value. A malformed hash never matches.
LockMatch CheckLockPassword(const QString& typed, const QString& stored);

// True when `stored` is in the hashed form (whatever its parameters).
bool IsHashedLockValue(const QString& stored);

// Writes `lockpwd` ("" removes the lock) and returns false when the row could
// not be written.
bool StoreLockValue(DataModule& dm, const QString& value);

} // namespace qx
