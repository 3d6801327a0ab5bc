#pragma once

// "Quorvix.ini" in the program folder: window placement, restart limits,
// fonts, remembered ids and the daily run counts (sections product, base,
// show, planday). Written through at once so that a crash loses nothing.
// Text values are UTF-8, so Chinese survives a round trip.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace qx {

class IniFile final {
public:
    explicit IniFile(const QString& path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // A value that is not an integer reads as `def`.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void remove(const QString& section, const QString& key);
    QString path() const;
    // Whether a write since the last clearFailure() could not reach the file.
    bool writeFailed() const { return m_writeFailed; }
    void clearFailure() { m_writeFailed = false; }
    // The work-record text for such a failure.
    QString failureText() const;

private:
    void sync();

    std::unique_ptr<QSettings> m_settings;
    bool m_writeFailed = false;
};

} // namespace qx
