#pragma once

// File system helpers for downloads and local pages. Never throw.

#include <QString>

namespace qx {

// Creates the folder and its parents when missing; true when it exists after.
bool EnsureFolder(const QString& path);

// Deletes every file matching the wildcard mask ("/dir/*.tmp"); folders are
// never deleted and the current directory is left alone. Returns the number
// of files deleted.
int DeleteMatchingFiles(const QString& mask);

// Copies source over target (replaced when it exists). False when the source
// is missing, empty or unreadable, or on any write error (no partial target
// is left behind).
bool CopyLocalFile(const QString& source, const QString& target);

// Size in bytes; -1 when there is no such file (or it is a folder).
qint64 FileSizeOf(const QString& path);

// The version a program reports for "--version" ("rira 3.0.13" -> "3.0.13");
// "" when it is not an executable file, prints no version, or does not answer
// within `timeoutMs`.
QString FileVersionOf(const QString& path, int timeoutMs = 3000);

} // namespace qx
