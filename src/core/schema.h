#pragma once

// The configuration database's schema: its version check, the upgrade of an
// older qx.sdb through the schema script "qxmain.sql" in the program folder,
// and the making of a fresh qx.sdb.

#include "qx_version.h"

#include <QSqlDatabase>
#include <QString>

namespace qx {

class DataModule;

// The schema version this build writes and expects: the `softver` default of
// the schema script, read by the build. It is not the product version.
inline constexpr const char* kSchemaVersion = QX_SCHEMA_VERSION;

// Opens the configuration connection and reads `softver` (and `productver`,
// returned through `productver` when given). When the schema is older than
// this build's, upgrades it. True when the database has the current schema or
// was upgraded; false with `error` set otherwise.
bool CheckSchemaVersion(DataModule& dm, QString* error = nullptr, int* productver = nullptr);

// Renames the six tables aside, runs the schema script, copies every row
// back, stamps the version, all in one transaction; on any error everything
// is rolled back and `error` holds the reason.
bool UpgradeSchema(DataModule& dm, QString* error);
// The same on any open connection, with the configuration section of the
// schema script given as text (an import upgrades a file before it becomes
// qx.sdb).
bool UpgradeSchema(QSqlDatabase db, const QString& script, QString* error);

// Makes a new qx.sdb at `file` from the schema script with its single `base`
// row. Refuses (false) when `file` already exists.
bool CreateConfigDatabase(const QString& file, const QString& script, QString* error);

} // namespace qx
