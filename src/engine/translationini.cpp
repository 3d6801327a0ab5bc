/*
 * Reads and writes the translation services' addresses and Youdao key in the "translate" section
 * of an ini file, and installs them as the current translation settings. Reading starts from the
 * built-in defaults and replaces a value only when the file holds a usable one. Writing stores the
 * trimmed values as they are.
 */
#include "engine/translationini.h"

#include "core/inifile.h"

#include <QUrl>

namespace qx {
namespace {

const QString kSection = QStringLiteral("translate");

} // namespace

bool IsServiceAddress(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty()
        && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"));
}

TranslationSettings ReadTranslationIni(const QString& iniPath)
{
    TranslationSettings s;
    // An empty path returns the built-in defaults without opening any file.
    if (iniPath.isEmpty())
        return s;
    const IniFile ini(iniPath);
    const QString google = ini.readString(kSection, QStringLiteral("googleurl")).trimmed();
    const QString youdao = ini.readString(kSection, QStringLiteral("youdaourl")).trimmed();
    const QString key = ini.readString(kSection, QStringLiteral("youdaokeyfrom")).trimmed();
    if (IsServiceAddress(google))
        s.setGoogleUrl(google);
    if (IsServiceAddress(youdao))
        s.setYoudaoUrl(youdao);
    // The key is only checked for being blank; any other text is taken as it is.
    if (!key.isEmpty())
        s.setYoudaoKeyfrom(key);
    return s;
}

void WriteTranslationIni(const QString& iniPath, const TranslationSettings& settings)
{
    IniFile ini(iniPath);
    // Addresses are written without IsServiceAddress, so one that fails it is stored but ignored
    // on the next read.
    ini.writeString(kSection, QStringLiteral("googleurl"), settings.googleUrl.trimmed());
    ini.writeString(kSection, QStringLiteral("youdaourl"), settings.youdaoUrl.trimmed());
    ini.writeString(kSection, QStringLiteral("youdaokeyfrom"), settings.youdaoKeyfrom.trimmed());
}

void ApplyTranslationIni(const QString& iniPath)
{
    SetTranslationSettings(ReadTranslationIni(iniPath));
}

} // namespace qx
