#pragma once

// Percent-encoding of addresses and form values in a given code page (0 means
// 65001), and decoding back. Used when the HTTP routines put addresses and
// form posts on the wire (targets in GBK get GBK bytes). Never throw.

#include <QString>

namespace qx {

// Escapes bytes below 0x21, above 0x7F and of " # % * + < > [ \ ] ^ ` { | }
// as "%HH" (upper case): "/a b/中" -> "/a%20b/%E4%B8%AD".
QString UrlEncode(const QString& text, int codePage = 65001);

// application/x-www-form-urlencoded: keeps A-Z a-z 0-9 ! $ ' ( ) * - . @ _,
// a space becomes "+", every other byte "%HH". "中" in 936 -> "%D6%D0"; a
// character the code page cannot hold goes as its substitute "?" ("%3F").
// "" when the code page has no converter.
QString FormEncode(const QString& text, int codePage = 65001);

// "%HH" and "+" decoded to bytes, the bytes read in the code page. Returns
// the input when it holds no escapes.
QString UrlDecode(const QString& text, int codePage = 65001);

// "%HH" -> character 0-255 and "+" -> space, without charset decoding.
QString PercentDecodeRaw(const QString& text);

// The address as sent: the path is encoded in UTF-8 unless it already holds
// escapes; the query goes through EncodeQuery in `codePage`. "" for blank.
QString EncodeRequestUrl(const QString& address, int codePage);

// Form-encodes each name and value of a query that is not encoded yet;
// pieces that already hold escapes are kept. Pieces are joined with "&".
QString EncodeQuery(const QString& query, int codePage);

} // namespace qx
