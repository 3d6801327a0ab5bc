/*
 * Test helpers that build a program folder with a configuration database made from the project's
 * schema script, open a data module on it, and insert rows with bound values. OpenProgramFolder
 * calls MakeProgramFolder itself, so a test only passes the folder path.
 */
#include "support/programfolder.h"

#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

namespace qx::test {

void MakeProgramFolder(const QString& folder)
{
    QDir().mkpath(folder);
    const QString source = QStringLiteral(QX_SOURCE_DIR "/resources/qxmain.sql");
    QFile script(source);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    QString why;
    ASSERT_TRUE(
        CreateConfigDatabase(folder + QStringLiteral("/qx.sdb"), QString::fromUtf8(script.readAll()), &why))
        << why.toStdString();
    // The copy's result is not checked. QFile::copy does not overwrite, so a file already at the
    // target stays as it was.
    QFile::copy(source, folder + QStringLiteral("/qxmain.sql"));
}

std::unique_ptr<DataModule> OpenProgramFolder(const QString& folder)
{
    MakeProgramFolder(folder);
    auto dm = std::make_unique<DataModule>(folder);
    EXPECT_TRUE(dm->openBase());
    EXPECT_TRUE(dm->openData());
    return dm;
}

int InsertRow(const QSqlDatabase& db, const QString& table, const QVariantMap& cols)
{
    QStringList names;
    QStringList params;
    for (auto it = cols.cbegin(); it != cols.cend(); ++it) {
        names << QLatin1Char('"') + it.key() + QLatin1Char('"');
        // QVariantMap iterates in sorted key order, and the binding loop walks the same order, so
        // :p0 always gets the first key's value.
        params << QStringLiteral(":p%1").arg(params.size());
    }
    QSqlQuery q(db);
    const QString sql = names.isEmpty()
        ? QStringLiteral("insert into %1 default values").arg(table)
        : QStringLiteral("insert into %1 (%2) values (%3)")
              .arg(table, names.join(QLatin1Char(',')), params.join(QLatin1Char(',')));
    EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    int i = 0;
    for (auto it = cols.cbegin(); it != cols.cend(); ++it)
        q.bindValue(QStringLiteral(":p%1").arg(i++), it.value());
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    // QVariant::toInt gives 0 when the driver reports no integer id.
    return q.lastInsertId().toInt();
}

} // namespace qx::test
