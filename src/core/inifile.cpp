/*
 * Wraps a QSettings object in INI format behind section-and-key calls. Reads and writes join
 * section and key as "section/key". The typed reads parse the stored text and fall back to the
 * default. Each write or remove syncs at once, and a sync that reports an access error sets a flag
 * that stays until clearFailure().
 */
#include "core/inifile.h"

namespace qx {

IniFile::IniFile(const QString& path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

IniFile::~IniFile() = default;

QString IniFile::path() const
{
    return m_settings->fileName();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return m_settings->value(section + QLatin1Char('/') + key, def).toString();
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // The text is trimmed before parsing, so "12 " reads as 12, while empty or non-numeric text
    // such as "abc" gives `def`.
    const int v = readString(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
}

// Empty gives `def`, "true" in any case gives true, and an integer gives true unless it is 0; any
// other text, "false" included, gives `def`.
bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString v = readString(section, key).trimmed();
    if (v.isEmpty())
        return def;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    m_settings->setValue(section + QLatin1Char('/') + key, value);
    sync();
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    // Written as 1 or 0, which readBool reads back as the same value.
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::remove(const QString& section, const QString& key)
{
    m_settings->remove(section + QLatin1Char('/') + key);
    sync();
}

// Only AccessError sets the flag and nothing here clears it, so one failed write is still reported
// after later writes succeed.
void IniFile::sync()
{
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError)
        m_writeFailed = true;
}

QString IniFile::failureText() const
{
    return QStringLiteral("无法写入文件“%1”").arg(path());
}

} // namespace qx
