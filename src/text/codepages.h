#pragma once

// Windows code page numbers (the unit rules, settings and charset names are
// expressed in) and conversions through ICU. 65001 is UTF-8, 936 GBK,
// 54936 GB18030, 20936 GB2312, 950 Big5, 28591 ISO-8859-1, 1200/1201 UTF-16.
// Conversions never throw; failure is reported through `ok`.

#include <QByteArray>
#include <QString>

namespace qx {

// The "system code page": the code page text without a declared charset is
// read in. A process-wide setting; default 936 when the user's locale is
// Chinese, else 65001. Setting 0 restores the default.
int SystemCodePage();
void SetSystemCodePage(int codePage);

// Charset name -> code page by the program's table of 81 names (trimmed,
// lower-cased, exact). 0 for an empty or unknown name. "gb2312" is 20936.
int CodePageOfCharset(const QString& name);

// The ICU converter name for a code page; empty when there is none.
QByteArray IcuNameOfCodePage(int codePage);

// True when ICU can convert this code page here.
bool CodePageAvailable(int codePage);

// Decodes bytes in a code page (0 means the system code page). Invalid
// sequences become U+FFFD. `ok` is false, and the result empty, when the code
// page has no converter.
QString BytesToText(const QByteArray& bytes, int codePage, bool* ok = nullptr);

// Encodes text in a code page (0 means the system code page). With `strict`,
// a character the code page cannot hold fails the conversion (ok false, empty
// result); without it, it becomes the code page's substitute ("?").
QByteArray TextToBytes(const QString& text, int codePage, bool strict = false, bool* ok = nullptr);

// True when the bytes are well-formed in the code page (no substitution).
bool BytesValidIn(const QByteArray& bytes, int codePage);

} // namespace qx
