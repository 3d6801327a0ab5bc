/*
 * Checks the configuration database's schema version, upgrades an older schema, and makes new
 * configuration databases. An upgrade renames the six tables to "_name_old" and runs the schema
 * script to create fresh tables. It then copies each old table's columns into the new table by
 * name, stamps softver and commits, all in one transaction. Any failure rolls back and then drops
 * leftover "_old" tables. CheckSchemaVersion calls the upgrade only when this build's schema
 * version compares above the stored softver.
 */
#include "core/schema.h"

#include "core/datamodule.h"
#include "text/versions.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

namespace qx {
namespace {

// A function-local static. This order drives the renames, the copies and the drops alike.
const QStringList& upgradedTables()
{
    static const QStringList tables
        = {QStringLiteral("base"), QStringLiteral("glist"), QStringLiteral("plan"), QStringLiteral("rule_c"),
            QStringLiteral("rule_key"), QStringLiteral("rule_post")};
    return tables;
}

// Example: "base" gives "_base_old".
QString oldName(const QString& table)
{
    return QLatin1Char('_') + table + QStringLiteral("_old");
}

QString dropOldBatch()
{
    QString batch;
    for (const QString& t : upgradedTables())
        batch += QStringLiteral("DROP TABLE IF EXISTS \"main\".\"%1\";").arg(oldName(t));
    return batch;
}

} // namespace

bool CheckSchemaVersion(DataModule& dm, QString* error, int* productver)
{
    if (!dm.base().isOpen() && !dm.openBase()) {
        if (error)
            *error = QStringLiteral("cannot open qx.sdb");
        return false;
    }
    QString softver;
    QSqlQuery q = DataModule::query(dm.base());
    // With no base row, or a failed query, softver stays empty and productver is left untouched.
    if (q.exec(QStringLiteral("select * from base")) && q.next()) {
        softver = ColText(q.record(), QStringLiteral("softver"));
        if (productver)
            *productver = ColInt(q.record(), QStringLiteral("productver"));
    }
    // The statement is released here so none stays active on the connection the upgrade will
    // alter.
    q.finish();
    // A result at or below zero leaves the stored schema as it is.
    if (CompareVersions(QString::fromLatin1(kSchemaVersion), softver) <= 0)
        return true;
    QString why;
    const bool ok = UpgradeSchema(dm, &why);
    if (error)
        *error = why;
    return ok;
}

bool UpgradeSchema(DataModule& dm, QString* error)
{
    if (!dm.base().isOpen() && !dm.openBase()) {
        if (error)
            *error = QStringLiteral("cannot open qx.sdb");
        return false;
    }
    QFile file(dm.programDir() + QStringLiteral("qxmain.sql"));
    QString script;
    // An unreadable file leaves the script empty. The overload rejects that only after the
    // renames, so its rollback restores the tables.
    if (file.open(QIODevice::ReadOnly))
        script = DataModule::configSection(QString::fromUtf8(file.readAll()));
    return UpgradeSchema(dm.base(), script, error);
}

bool UpgradeSchema(QSqlDatabase db, const QString& script, QString* error)
{
    // Rolls back first, so the renamed tables return to their names. The drop afterwards removes
    // only "_old" tables that are still there, and its result is ignored.
    auto fail = [&](const QString& why) {
        db.rollback();
        DataModule::execScript(db, dropOldBatch());
        if (error)
            *error = why;
        return false;
    };

    if (!db.transaction())
        return fail(db.lastError().text());

    QString renames;
    for (const QString& t : upgradedTables()) {
        // A leftover "_old" table from an earlier run is dropped first, so the rename cannot
        // collide with it.
        renames += QStringLiteral("DROP TABLE IF EXISTS \"main\".\"%1\";").arg(oldName(t));
        renames += QStringLiteral("ALTER TABLE \"main\".\"%1\" RENAME TO \"%2\";").arg(t, oldName(t));
    }
    QString why;
    if (!DataModule::execScript(db, renames, &why))
        return fail(why);

    if (script.trimmed().isEmpty())
        return fail(QStringLiteral("qxmain.sql is missing or empty"));
    if (!DataModule::execScript(db, script, &why))
        return fail(why);

    QString copies;
    for (const QString& t : upgradedTables()) {
        QSqlQuery q = DataModule::query(db);
        // One row is enough: only the column names are read.
        if (!q.exec(QStringLiteral("select * from \"%1\" limit 1").arg(oldName(t))))
            return fail(q.lastError().text());
        const QSqlRecord rec = q.record();
        QStringList cols;
        // Each name is lower-cased and its quotes doubled, e.g. Ur"l becomes "ur""l". The same
        // list names both sides, so the new table must have every old column.
        for (int i = 0; i < rec.count(); ++i)
            cols << QLatin1Char('"')
                    + rec.fieldName(i).toLower().replace(QLatin1Char('"'), QStringLiteral("\"\""))
                    + QLatin1Char('"');
        q.finish();
        const QString list = cols.join(QLatin1Char(','));
        copies += QStringLiteral("INSERT INTO \"main\".\"%1\" (%2) SELECT %2 FROM \"%3\";")
                      .arg(t, list, oldName(t));
    }
    // The stamp runs inside the same transaction, so softver changes only when the copies succeed.
    copies += QStringLiteral("UPDATE \"base\" SET softver='%1';").arg(QString::fromLatin1(kSchemaVersion));
    if (!DataModule::execScript(db, copies, &why))
        return fail(why);

    if (!db.commit())
        return fail(db.lastError().text());
    // A failure here is ignored; the next upgrade's renames drop such leftovers first.
    DataModule::execScript(db, dropOldBatch());
    return true;
}

bool CreateConfigDatabase(const QString& file, const QString& script, QString* error)
{
    if (QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("%1 exists already").arg(file);
        return false;
    }
    const QString tmp = file + QStringLiteral(".new");
    // Clears a stale temporary file from an earlier failed attempt.
    QFile::remove(tmp);
    bool ok = false;
    {
        // Made under a temporary name so that a failure never leaves a
        // half-made qx.sdb behind.
        const QString conn = QStringLiteral("mkdb#") + file;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(tmp);
            if (db.open() && DataModule::hardenConnection(db)) {
                QString why;
                // The chain stops at the first step that fails. The script's configuration section
                // runs first, then the single base row with this build's schema version.
                ok = db.transaction() && DataModule::execScript(db, DataModule::configSection(script), &why)
                    && DataModule::execScript(db,
                        QStringLiteral("INSERT INTO \"base\" (\"id\", \"softver\") VALUES (1, '%1');")
                            .arg(QString::fromLatin1(kSchemaVersion)),
                        &why)
                    && db.commit();
                if (!ok && error)
                    *error = why.isEmpty() ? db.lastError().text() : why;
                db.close();
            } else if (error) {
                *error = db.lastError().text();
            }
        }
        // The inner block has already ended the QSqlDatabase handle, so removeDatabase finds the
        // connection unused.
        QSqlDatabase::removeDatabase(conn);
    }
    // The file gets its real name only after a full success. A failed rename also removes the
    // temporary file.
    if (ok)
        ok = QFile::rename(tmp, file);
    if (!ok)
        QFile::remove(tmp);
    return ok;
}

} // namespace qx
