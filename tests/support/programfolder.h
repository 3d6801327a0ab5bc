#pragma once

// A program folder for tests: a real qx.sdb made from the project's schema
// script (with its base row), the script itself, and an open data module on
// both databases.

#include "core/datamodule.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace qx::test {

// Makes qx.sdb (and copies qxmain.sql) in `folder`; fails the test on error.
void MakeProgramFolder(const QString& folder);

// MakeProgramFolder and a data module with both connections open.
std::unique_ptr<DataModule> OpenProgramFolder(const QString& folder);

// Inserts a row of `cols` (bound values; an invalid QVariant is NULL) into
// `table` and returns its id.
int InsertRow(const QSqlDatabase& db, const QString& table, const QVariantMap& cols);

} // namespace qx::test
