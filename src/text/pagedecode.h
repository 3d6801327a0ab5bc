#pragma once

// Turning fetched page bytes into text, once, on arrival. Never throws.

#include <QByteArray>
#include <QString>

namespace qx {

// Decodes a page. The charset is taken from, in order: `codePage` when not 0
// (a rule's setting); a byte-order mark (UTF-8, UTF-16LE/BE; U+FEFF stays at
// the start of the text); the charset of the Content-Type line in `headers`;
// a <meta ... charset=...> or <?xml ... encoding=...?> declaration in the
// page. A page that declares nothing is given to the charset detector, and
// read in the system code page when the detector is not sure. Invalid
// sequences become U+FFFD; a code page without a converter falls back to
// the system code page. "" only for no bytes.
QString DecodePage(const QByteArray& bytes, const QString& headers = QString(), int codePage = 0);

// The code page DecodePage would use (0 for a byte-order mark or nothing).
// `how` receives "given", "bom", "header", "meta", "detected" or "system".
int PageCodePage(const QByteArray& bytes, const QString& headers, int codePage, QString* how = nullptr);

// The charset of a Content-Type line in header text ("" when none).
QString CharsetOfHeaders(const QString& headers);

// The code page the charset detector is sure of; 0 when it is not sure or
// the bytes are plain ASCII.
int DetectCodePage(const QByteArray& bytes);

// The most bytes unpacking may produce unless the caller says otherwise (the
// reply limit of the HTTP client).
constexpr qint64 kDefaultInflateLimit = 64LL * 1024 * 1024;

// Inflates a "deflate" body: a zlib stream, or raw deflate data sent without
// the zlib header; gzip data (1F 8B) is unpacked too. Returns the body as it
// came when it is none of these or is damaged, and also when it would unpack
// to more than `limit` bytes; `tooLarge` then tells the two apart.
QByteArray InflateBody(const QByteArray& body, qint64 limit = kDefaultInflateLimit, bool* tooLarge = nullptr);

// Unpacks gzip data (a .gz file read as a local page); empty on failure or
// when it would unpack to more than `limit` bytes (`tooLarge` set).
QByteArray GunzipBytes(const QByteArray& data, qint64 limit = kDefaultInflateLimit, bool* tooLarge = nullptr);

} // namespace qx
