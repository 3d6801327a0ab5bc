/*
 * Converts Chinese text between simplified and traditional forms one character at a time through
 * OpenCC character tables, so the UTF-16 length never changes. The data folder is searched when
 * the converters are first built, and converters() builds both converters once under a once flag.
 * Both public conversions pass through convertSameLength. It returns the input unchanged on a
 * missing converter, a thrown exception or any length mismatch. ChineseConversionAvailable reports
 * whether both converters loaded.
 */
#include "text/chinese.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <memory>
#include <mutex>
#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>

namespace qx {

namespace {

QString openccDataDir()
{
    // The environment variable is tried first, so it overrides the system folders; when it is
    // unset it yields an empty string, which the isEmpty test skips.
    const QStringList candidates{qEnvironmentVariable("QX_OPENCC_DIR"), QStringLiteral("/usr/share/opencc"),
        QStringLiteral("/usr/local/share/opencc")};
    for (const QString& dir : candidates) {
        // Only STCharacters.ocd2 is checked here; if TSCharacters.ocd2 is missing, this shows only
        // later, as a null toSimplified.
        if (!dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/STCharacters.ocd2")))
            return dir;
    }
    // An empty result makes makeConverter return null, which every caller treats as "no
    // conversion".
    return QString();
}

// A converter that uses only a character table, so that a phrase can never
// change the length of the text.
opencc::ConverterPtr makeConverter(const char* dictFile)
{
    const QString dir = openccDataDir();
    if (dir.isEmpty())
        return nullptr;
    // The one ocd2 table is both the segmentation dictionary and the only step of the conversion
    // chain; the file name is resolved against the folder passed as the second argument below.
    const std::string json
        = std::string(R"({"name":"chars","segmentation":{"type":"mmseg","dict":{"type":"ocd2","file":")")
        + dictFile + R"("}},"conversion_chain":[{"dict":{"type":"ocd2","file":")" + dictFile + R"("}}]})";
    // OpenCC reports a bad configuration or an unreadable file by throwing; any exception becomes
    // a null converter.
    try {
        opencc::Config config;
        return config.NewFromString(json, dir.toStdString() + "/");
    } catch (...) {
        return nullptr;
    }
}

struct Converters {
    opencc::ConverterPtr toTraditional;
    opencc::ConverterPtr toSimplified;
};

const Converters& converters()
{
    static Converters c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.toTraditional = makeConverter("STCharacters.ocd2");
        c.toSimplified = makeConverter("TSCharacters.ocd2");
    });
    return c;
}

// Converts and then keeps, position by position, only replacements of the
// same UTF-16 length as the original character.
QString convertSameLength(const opencc::ConverterPtr& conv, const QString& text)
{
    if (!conv || text.isEmpty())
        return text;
    std::string converted;
    try {
        converted = conv->Convert(text.toStdString());
    } catch (...) {
        return text;
    }
    // Positions are matched by code point, not by UTF-16 unit, so a character whose width changes
    // can be caught at its own position.
    const QList<uint> in = text.toUcs4();
    const QList<uint> out = QString::fromStdString(converted).toUcs4();
    // A different code point count means characters were merged or split, so positions no longer
    // line up and the whole input is kept.
    if (in.size() != out.size())
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const bool inWide = in[i] > 0xFFFF;
        const bool outWide = out[i] > 0xFFFF;
        // Example: a BMP input character (one unit) mapped to a code point above U+FFFF (two
        // units) is not taken; the input character stays, so every position keeps its width.
        const char32_t c = (inWide == outWide) ? out[i] : in[i];
        result.append(QString::fromUcs4(&c, 1));
    }
    // A final length check guarantees the promise even if the loop above let a width change
    // through.
    return result.size() == text.size() ? result : text;
}

} // namespace

QString ToTraditionalChinese(const QString& text)
{
    return convertSameLength(converters().toTraditional, text);
}

QString ToSimplifiedChinese(const QString& text)
{
    return convertSameLength(converters().toSimplified, text);
}

bool ChineseConversionAvailable()
{
    // The result is false if either table failed to load, even though the other direction may
    // still convert.
    return converters().toTraditional && converters().toSimplified;
}

} // namespace qx
