#pragma once

// Keeping secrets out of what the program shows and logs: the panes, the run
// logs and the headless runner's output. Pure functions, any thread.

#include <QString>
#include <QStringList>

namespace qx {

// True for a parameter name that looks like it carries a secret: it contains
// "pass", "pwd", "psw", "secret" or "token", or "key" that is not followed by
// a letter ("qxkey", "api_key", "key2"), ASCII letter case ignored. "key"
// followed by a letter is left alone so that ordinary fields such as
// "keywords" stay readable.
bool LooksLikeSecretName(const QString& name);

// LooksLikeSecretName, or `name` is one of `extraNames` (ASCII letter case
// ignored).
bool IsSecretName(const QString& name, const QStringList& extraNames);

// Every "scheme://user:password@" in the text becomes "scheme://": the user
// information of an address is never shown. Text without "://" and "@" comes
// back unchanged.
QString HideUrlCredentials(const QString& text);

// The mask shown in place of a secret value.
inline constexpr char16_t kSecretMask[] = u"******";

} // namespace qx
