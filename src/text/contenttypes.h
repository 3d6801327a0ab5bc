#pragma once

// Extensions for downloads whose address names none: from the Content-Type
// header or from the file's first bytes.

#include <QByteArray>
#include <QString>

namespace qx {

// ".jpg" for "Content-Type: image/JPEG; charset=x"; "" for unknown types.
QString ExtensionFromContentType(const QString& headers);

// The type of the first bytes (JPEG, BMP, GIF, PCX, PNG, PSD, TIFF, RAR); ""
// when none matches or the buffer is shorter than the signature.
QString SniffExtension(const QByteArray& firstBytes);

} // namespace qx
