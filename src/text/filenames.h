#pragma once

// Local file names for downloads, derived from addresses and response
// headers. Every name returned is safe to join to a target folder: it holds
// no path separator, no ":" and no other of " * < > ? |, no control
// character, and is never "." or ".."; "" when no name can be derived (the
// caller then keeps the name it asked for).

#include <QString>

namespace qx {

// Writes " * / : < > ? \ | as "%HH" ("a?b:c.jpg" -> "a%3Fb%3Ac.jpg"), and also
// control characters (U+0000-U+001F, U+007F); a name of only dots gets its
// dots escaped. Every other character, Chinese included, is kept.
QString SafeFileName(const QString& text);

// The extension with its dot, made safe: "x/y.tar.gz" -> ".gz", "x.y/z" -> "".
QString ExtensionOf(const QString& name);

// The part after the last "/", "\" or ":", made safe ("C:\dir\a.txt" -> "a.txt").
QString FileNameOf(const QString& path);

// The trimmed name without its last "." and what follows.
QString StripExtension(const QString& name);

// The lower-case extension of the address's file name (query removed).
QString ExtensionFromUrl(const QString& address);

// "/img/%E4%B8%AD.jpg?x=1" -> "中.jpg".
QString FileNameFromUrl(const QString& address);

// The file name of a Content-Disposition header (quoted, bare or the
// filename*=charset'' form), decoded in its charset and made safe. Raw
// non-ASCII bytes in the header are expected as characters of the system
// code page (read header bytes with BytesToText(bytes, SystemCodePage()))
// or as Latin-1 characters, one per byte.
QString FileNameFromHeaders(const QString& headers);

// FileNameFromHeaders, else FileNameFromUrl.
QString FileNameFromResponse(const QString& headers, const QString& address);

} // namespace qx
