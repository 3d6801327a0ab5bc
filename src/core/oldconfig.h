#pragma once

// The configuration of the previous major version (DI2) and its import into
// qx.sdb, table by table.
//
// The old file is read through OldConfigSource: the Access file through
// mdbtools (core/mdbsource.h), or, for tests and for configurations already
// taken out of Access, an SQLite file holding the old tables. The import
// builds the new configuration in a copy beside qx.sdb and renames it over
// qx.sdb only when every table made it (core/configfiles.h), so a failure or a
// crash leaves the configuration as it was.

#include "core/configfiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace qx {

// One old table: its column names in their order and all rows in order. A
// NULL value is an invalid QVariant.
struct OldTable {
    QStringList columns;
    QList<QVariantList> rows;
};

class OldConfigSource {
public:
    virtual ~OldConfigSource() = default;
    // False when the file cannot be read as this kind of database.
    virtual bool isOpen() const = 0;
    // The table of that name (letter case ignored); nothing when it is
    // missing or cannot be read.
    virtual std::optional<OldTable> readTable(const QString& name) = 0;
};

// The old tables in an SQLite file, read only.
class SqliteOldConfigSource final : public OldConfigSource {
public:
    explicit SqliteOldConfigSource(const QString& file);
    ~SqliteOldConfigSource() override;
    SqliteOldConfigSource(const SqliteOldConfigSource&) = delete;
    SqliteOldConfigSource& operator=(const SqliteOldConfigSource&) = delete;

    bool isOpen() const override { return m_open; }
    std::optional<OldTable> readTable(const QString& name) override;

private:
    QString m_connection;
    bool m_open = false;
};

// The oldest DI2 schema the import understands.
inline const char* const kOldestDi2Version = "2.6";

// "导入DI2配置" from an open source; the messages and status texts are the
// window's. The caller shows "无法打开数据库文件！" itself when the source
// did not open.
ConfigResult ImportDi2Config(DataModule& dm, OldConfigSource& source, const ConfigProgress& progress = {});

// The conversions of old values, shared with the rule texts of the old
// version.
// `configs` of a plan from its old `ymdir` (Windows separators).
QString PlanConfigsFromYmdir(int ymdir);
// `configs` of a publishing rule from its old `ymupdir` (forward slashes).
QString PostConfigsFromYmupdir(int ymupdir);
// `charset` of a collection rule from its old value.
int CjCharsetFromOld(const QString& oldCharset);

struct PostTranslation {
    int codepage = 0;
    int transmod = 0;
    QString translang; // JSON object text
};
// `codepage`, `transmod` and `TransLang` of a publishing rule from the old
// code page, translation mode and translation-language code.
PostTranslation PostTranslationFromOld(
    const QString& codepage, const QString& transmod, const QString& translang);

} // namespace qx
