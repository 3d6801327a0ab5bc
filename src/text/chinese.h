#pragma once

// Simplified/traditional Chinese, character by character (OpenCC's character
// tables, no phrase conversion), so the result always has the length of the
// input. When the OpenCC data cannot be found the text is returned unchanged.
// Thread-safe; the converters are loaded once on first use.

#include <QString>

namespace qx {

QString ToTraditionalChinese(const QString& text);
QString ToSimplifiedChinese(const QString& text);

// True when the character tables were found and loaded.
bool ChineseConversionAvailable();

} // namespace qx
