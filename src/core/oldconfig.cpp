/*
 * Reads an old configuration from a read-only SQLite file and imports an old configuration into
 * the current database. ImportDi2Config first reads the old base table and checks its softver,
 * then makes a safety copy and works on a staged copy of the live database. It copies the base row
 * and then the five tables of kTables in order, each replacing the staged table's rows inside its
 * own transaction, with old codes turned into new values by the converters here. On success it
 * asks for confirmation and commits the staged copy; every other path discards it and reopens the
 * base if it was open on entry.
 */
#include "core/oldconfig.h"

#include "core/datamodule.h"
#include "core/processwide.h"
#include "text/versions.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace qx {
namespace {

// Connections are registered process-wide by name, so each call yields a new one, such as "DI2
// import#3"; the atomic counter keeps names distinct across threads.
QString connectionName(const char* kind)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1#%2").arg(QLatin1String(kind)).arg(++counter);
}

// SQL identifier quoting: embedded double quotes are doubled and the whole is wrapped in quotes,
// so a"b becomes "a""b".
QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

// Written by hand so that the source language comes first, as stored rules
// and rule texts have always had it; the codes are fixed words.
QString pairJson(const QString& from, const QString& to)
{
    // No escaping is done, so only fixed codes may be passed; empty codes give
    // {"slang":"","dlang":""}, the value for an unknown language setting.
    return QStringLiteral("{\"slang\":\"%1\",\"dlang\":\"%2\"}").arg(from, to);
}

QString filesubpathJson(const QString& path)
{
    QJsonObject o;
    o.insert(QStringLiteral("filesubpath"), path);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Whitespace is trimmed; empty, non-numeric or out-of-range text gives 0, so " 3 " is 3 and "x" is
// 0.
int intOr0(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// An absent or NULL cell reads as a null QString instead of the text of some default value.
QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Status texts for one table: start before reading, row followed by the row number, done, failure
// as the status of a write failure, and openFailure as the box text when the table cannot be read
// or matched.
struct TableTexts {
    const char* table;
    const char* start;
    const char* row;
    const char* done;
    const char* failure;
    const char* openFailure;
};

// importTable runs in this order and the import stops at the first table that fails.
const TableTexts kTables[] = {
    {"glist", "正在导入glist表", "正在导入 glist 表: 第", "glist 表导入完成", "glist 表导入失败",
        "glist 表异常，导入失败！"},
    {"plan", "正在导入plan表", "正在导入plan表: 第", "plan表导入完成", "plan表导入失败",
        "数据库异常，导入失败！"},
    {"rule_c", "正在导入 rule_c 表", "正在导入rule_c 表: 第", "rule_c 表导入完成", "rule_c 表导入失败",
        "数据库异常，导入失败！"},
    {"rule_key", "正在导入 rule_key 表", "正在导入 rule_key 表: 第", "rule_key 表导入完成",
        "rule_key 表导入失败", "数据库异常，导入失败！"},
    {"rule_post", "正在导入 rule_post 表", "正在导入 rule_post 表: 第", "rule_post 表导入完成",
        "rule_post 表导入失败", "数据库异常，导入失败！"},
};

// The current table's column names, in its own spelling, keyed by lower case.
QHash<QString, QString> currentColumns(const QSqlDatabase& db, const QString& table)
{
    // A table missing from the staged database gives an empty record and so an empty hash, which
    // importTable treats as an open failure.
    QHash<QString, QString> out;
    const QSqlRecord rec = db.record(table);
    for (int i = 0; i < rec.count(); ++i)
        out.insert(rec.fieldName(i).toLower(), rec.fieldName(i));
    return out;
}

// Case-insensitive; -1 when absent, which the value lambda in importTable reads as NULL.
int columnIndex(const OldTable& t, const char* name)
{
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// One table of the old configuration into the staged database. The caller has
// shown nothing yet; `message` receives the box text of an open failure.
bool importTable(QSqlDatabase& db, OldConfigSource& source, const TableTexts& texts,
    const ConfigProgress& progress, QString* message)
{
    const QString table = QLatin1String(texts.table);
    progress.setStatus(QString::fromUtf8(texts.start));
    const std::optional<OldTable> old = source.readTable(table);
    const QHash<QString, QString> current = currentColumns(db, table);
    // These failures show no status line; only the open-failure text goes back.
    if (!old || old->columns.isEmpty() || current.isEmpty()) {
        *message = QString::fromUtf8(texts.openFailure);
        return false;
    }

    // Columns set from others rather than copied.
    QStringList derived;
    if (table == QLatin1String("plan"))
        derived = {QStringLiteral("configs"), QStringLiteral("logs")};
    else if (table == QLatin1String("rule_c"))
        derived = {QStringLiteral("configs")};
    else if (table == QLatin1String("rule_post"))
        derived = {QStringLiteral("configs"), QStringLiteral("translang")};

    // The key first, under its old name; then what both tables have. Names
    // that reach the statement are the current table's own.
    QList<int> sourceIndex;
    QStringList targets;
    // Column 0 is kept as the key even if derived or duplicated, but it must exist in the current
    // table; a later column is kept only if the current table has it, it is not derived and its
    // target is not yet taken.
    for (int i = 0; i < old->columns.size(); ++i) {
        const QString lower = old->columns[i].toLower();
        if (i > 0
            && (!current.contains(lower) || derived.contains(lower)
                || targets.contains(current.value(lower))))
            continue;
        // glist's g_id is copied only as the first column.
        if (i > 0 && table == QLatin1String("glist") && lower == QLatin1String("g_id"))
            continue;
        // Only the key can reach here without a current column, since later ones were skipped.
        if (!current.contains(lower)) {
            *message = QString::fromUtf8(texts.openFailure);
            return false;
        }
        sourceIndex << i;
        targets << current.value(lower);
    }
    // Derived columns follow the copied ones, and only those the current table has; their values
    // come from the per-table rules in the row loop.
    for (const QString& extra : derived)
        if (current.contains(extra))
            targets << current.value(extra);
    const bool isPost = table == QLatin1String("rule_post");
    // The code page and translation mode are always worked out, from the
    // old values or from nothing.
    if (isPost)
        for (const QString& c : {QStringLiteral("codepage"), QStringLiteral("transmod")})
            if (current.contains(c) && !targets.contains(current.value(c)))
                targets << current.value(c);

    // Placeholders follow target positions: targets id, name, configs give insert into "t"
    // ("id","name","configs") values (:c0,:c1,:c2).
    QStringList names;
    QStringList params;
    for (int i = 0; i < targets.size(); ++i) {
        names << quoted(targets[i]);
        params << QStringLiteral(":c%1").arg(i);
    }
    const QString insert
        = QStringLiteral("insert into %1 (%2) values (%3)")
              .arg(quoted(table), names.join(QLatin1Char(',')), params.join(QLatin1Char(',')));

    // This delete runs before the transaction opens, so the table is left with exactly the
    // imported rows.
    QSqlQuery del(db);
    if (!del.exec(QStringLiteral("delete from %1").arg(quoted(table)))) {
        progress.setStatus(QString::fromUtf8(texts.failure));
        return false;
    }
    if (!db.transaction()) {
        progress.setStatus(QString::fromUtf8(texts.failure));
        return false;
    }
    // Looked up in the old columns rather than the targets, so a rule can read an old column, such
    // as ymdir, that was never copied; -1 reads as NULL.
    const int ymdir = columnIndex(*old, "ymdir");
    const int ymupdir = columnIndex(*old, "ymupdir");
    const int charset = columnIndex(*old, "charset");
    const int codepage = columnIndex(*old, "codepage");
    const int transmod = columnIndex(*old, "transmod");
    const int translang = columnIndex(*old, "translang");

    QSqlQuery q(db);
    bool ok = q.prepare(insert);
    // The first failed prepare or insert ends the loop, and ok carries the failure to the rollback
    // below.
    for (int r = 0; ok && r < old->rows.size(); ++r) {
        const QVariantList& row = old->rows[r];
        auto value = [&](int i) { return i >= 0 && i < row.size() ? row[i] : QVariant(); };
        progress.setStatus(
            QString::fromUtf8(texts.row) + QString::number(r + 1) + QStringLiteral("条记录处理中"));
        // Keyed by lower-case target name, so a table rule below overrides a copied value of the
        // same name before binding.
        QVariantMap byName;
        for (int k = 0; k < sourceIndex.size(); ++k)
            byName.insert(targets[k].toLower(), value(sourceIndex[k]));
        if (table == QLatin1String("plan")) {
            if (ymdir >= 0)
                byName.insert(QStringLiteral("ymdir"), 0);
            byName.insert(QStringLiteral("configs"), PlanConfigsFromYmdir(intOr0(textOf(value(ymdir)))));
            // Empty text, not NULL: a bound null QString stores NULL.
            byName.insert(QStringLiteral("logs"), QStringLiteral(""));
        } else if (table == QLatin1String("rule_c")) {
            // Old charset "1" becomes 65001 and "2" becomes 936; anything else becomes 0.
            if (charset >= 0)
                byName.insert(QStringLiteral("charset"), CjCharsetFromOld(textOf(value(charset))));
            byName.insert(QStringLiteral("configs"), QStringLiteral(""));
        } else if (isPost) {
            // As for plan: a copied ymupdir is stored as 0 and its meaning moves into configs with
            // forward slashes.
            if (ymupdir >= 0)
                byName.insert(QStringLiteral("ymupdir"), 0);
            byName.insert(QStringLiteral("configs"), PostConfigsFromYmupdir(intOr0(textOf(value(ymupdir)))));
            // All three post values are worked out together, since codepage 8 or 9 also decides
            // the mode and the language pair.
            const PostTranslation t = PostTranslationFromOld(
                textOf(value(codepage)), textOf(value(transmod)), textOf(value(translang)));
            byName.insert(QStringLiteral("codepage"), t.codepage);
            byName.insert(QStringLiteral("transmod"), t.transmod);
            byName.insert(QStringLiteral("translang"), t.translang);
        }
        // A target with no entry in byName is bound as an invalid QVariant, which stores NULL.
        for (int i = 0; i < targets.size(); ++i)
            q.bindValue(QStringLiteral(":c%1").arg(i), byName.value(targets[i].toLower()));
        ok = q.exec();
    }
    q.finish();
    if (ok)
        ok = db.commit();
    // Any failure from prepare, an insert or commit undoes this table's inserts and shows the
    // failure status; message stays empty, so no separate box appears.
    if (!ok) {
        db.rollback();
        progress.setStatus(QString::fromUtf8(texts.failure));
        return false;
    }
    progress.setStatus(QString::fromUtf8(texts.done));
    return true;
}

// Copies the first old row onto row id 1 of the current base, matching names case-insensitively;
// id, softver and productver are never copied. An old table without rows gives an empty first row,
// so every matched column is set to NULL.
bool importBase(QSqlDatabase& db, const OldTable& old, const ConfigProgress& progress)
{
    progress.setStatus(QStringLiteral("正在导入base表"));
    const QHash<QString, QString> current = currentColumns(db, QStringLiteral("base"));
    QStringList sets;
    QSet<QString> seen;
    QVariantList values;
    const QVariantList first = old.rows.value(0);
    for (int i = 0; i < old.columns.size(); ++i) {
        const QString lower = old.columns[i].toLower();
        if (lower == QLatin1String("id") || lower == QLatin1String("softver")
            || lower == QLatin1String("productver") || !current.contains(lower))
            continue;
        const QString target = current.value(lower);
        // Old columns differing only in case map to one target; the first wins.
        if (seen.contains(target))
            continue;
        seen.insert(target);
        // Numbered by position among the kept columns, e.g. "name"=:v0,"port"=:v1.
        sets << quoted(target) + QStringLiteral("=:v%1").arg(sets.size());
        values << first.value(i);
    }
    bool ok = db.transaction();
    // With no shared columns only an empty transaction is opened and committed, which counts as
    // success.
    if (ok && !sets.isEmpty()) {
        QSqlQuery q(db);
        ok = q.prepare(QStringLiteral("update base set %1 where id=1").arg(sets.join(QLatin1Char(','))));
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(QStringLiteral(":v%1").arg(i), values[i]);
        ok = ok && q.exec();
    }
    ok = ok && db.commit();
    if (!ok) {
        db.rollback();
        progress.setStatus(QStringLiteral("base表导入失败"));
        return false;
    }
    progress.setStatus(QStringLiteral("base表导入完成"));
    return true;
}

} // namespace

// The source is open only if the path is a regular file, the read-only open and hardenConnection
// succeed and the sqlite_master query runs; that first query is what fails for a file that is no
// SQLite database.
SqliteOldConfigSource::SqliteOldConfigSource(const QString& file)
    : m_connection(connectionName("old configuration"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    m_open = QFileInfo(file).isFile() && db.open();
    if (m_open) {
        QSqlQuery probe(db);
        m_open = DataModule::hardenConnection(db)
            && probe.exec(QStringLiteral("select count(*) from sqlite_master"));
    }
}

// The handle fetched for close is a temporary, so no QSqlDatabase copy is alive when the name is
// removed.
SqliteOldConfigSource::~SqliteOldConfigSource()
{
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// The table is found whatever its case, then every row is read in rowid order with columns as the
// file names them; NULL cells become invalid QVariants. A closed source, missing table or failed
// query gives nullopt.
std::optional<OldTable> SqliteOldConfigSource::readTable(const QString& name)
{
    if (!m_open)
        return std::nullopt;
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery find(db);
    find.prepare(
        QStringLiteral("select name from sqlite_master where type='table' and lower(name)=lower(:n)"));
    find.bindValue(QStringLiteral(":n"), name);
    if (!find.exec() || !find.next())
        return std::nullopt;
    const QString actual = find.value(0).toString();
    QSqlQuery q(db);
    // Each row is read once, so the driver need not keep earlier rows.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from %1 order by rowid").arg(quoted(actual))))
        return std::nullopt;
    OldTable t;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        t.columns << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < rec.count(); ++i)
            row << (q.isNull(i) ? QVariant() : q.value(i));
        t.rows << row;
    }
    return t;
}

// Old codes 1 to 4 become time patterns with backslash separators; any other code, 0 included,
// gives an empty subpath.
QString PlanConfigsFromYmdir(int ymdir)
{
    switch (ymdir) {
    case 1:
        return filesubpathJson(QStringLiteral("<[time=yyyy\\mm\\]>"));
    case 2:
        return filesubpathJson(QStringLiteral("<[time=yyyymm\\dd\\]>"));
    case 3:
        return filesubpathJson(QStringLiteral("<[time=yyyy\\mm\\dd\\]>"));
    case 4:
        return filesubpathJson(QStringLiteral("<[time=yyyy\\mmdd\\]>"));
    default:
        return filesubpathJson(QString());
    }
}

// The same codes as PlanConfigsFromYmdir, with forward slashes.
QString PostConfigsFromYmupdir(int ymupdir)
{
    switch (ymupdir) {
    case 1:
        return filesubpathJson(QStringLiteral("<[time=yyyy/mm/]>"));
    case 2:
        return filesubpathJson(QStringLiteral("<[time=yyyymm/dd/]>"));
    case 3:
        return filesubpathJson(QStringLiteral("<[time=yyyy/mm/dd/]>"));
    case 4:
        return filesubpathJson(QStringLiteral("<[time=yyyy/mmdd/]>"));
    default:
        return filesubpathJson(QString());
    }
}

int CjCharsetFromOld(const QString& oldCharset)
{
    const QString t = oldCharset.trimmed();
    if (t == QLatin1String("1"))
        return 65001;
    if (t == QLatin1String("2"))
        return 936;
    return 0;
}

// Codepage 0 or 3 becomes 936, 1 and 4 to 9 become 65001, 2 becomes 950, and anything else,
// non-numeric text included, becomes 0.
PostTranslation PostTranslationFromOld(
    const QString& codepage, const QString& transmod, const QString& translang)
{
    PostTranslation out;
    bool ok = false;
    const int cp = codepage.trimmed().toInt(&ok);
    switch (ok ? cp : -1) {
    case 0:
    case 3:
        out.codepage = 936;
        break;
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        out.codepage = 65001;
        break;
    case 2:
        out.codepage = 950;
        break;
    default:
        out.codepage = 0;
        break;
    }
    // Codepages 8 and 9 carry a Chinese conversion and override the stored mode and language: "8"
    // gives 65001, mode 3 and zh-CN to zh-TW.
    if (ok && (cp == 8 || cp == 9)) {
        out.transmod = 3;
        out.translang = cp == 8 ? pairJson(QStringLiteral("zh-CN"), QStringLiteral("zh-TW"))
                                : pairJson(QStringLiteral("zh-TW"), QStringLiteral("zh-CN"));
        return out;
    }
    // Negative and huge modes count as large, as an unsigned reading of them
    // would.
    bool modeOk = false;
    const qlonglong mode = transmod.trimmed().toLongLong(&modeOk);
    // Unreadable or empty text gives mode 0, "1" gives 1, and "2" or "-1" gives 3.
    const int t = !modeOk ? 0 : (mode == 0 || mode == 1) ? int(mode) : 3;
    const int lang = intOr0(translang);
    const QString cn = QStringLiteral("zh-CN");
    const QString tw = QStringLiteral("zh-TW");
    const QString en = QStringLiteral("en");
    const QString ja = QStringLiteral("ja");
    // Modes 0 and 1 keep their mode and map language codes 1, 2, 3, 6 and 7 to pairs; language 2
    // gives en to zh-CN, any other code an empty pair.
    if (t == 0 || t == 1) {
        out.transmod = t;
        switch (lang) {
        case 1:
            out.translang = pairJson(cn, en);
            break;
        case 2:
            out.translang = pairJson(en, cn);
            break;
        case 3:
            out.translang = pairJson(en, tw);
            break;
        case 6:
            out.translang = pairJson(cn, ja);
            break;
        case 7:
            out.translang = pairJson(ja, cn);
            break;
        default:
            out.translang = pairJson(QString(), QString());
            break;
        }
    } else {
        // Mode 3 knows only the two Chinese directions, language 1 and 2; anything else gives an
        // empty pair.
        out.transmod = 3;
        if (lang == 1)
            out.translang = pairJson(cn, tw);
        else if (lang == 2)
            out.translang = pairJson(tw, cn);
        else
            out.translang = pairJson(QString(), QString());
    }
    return out;
}

ConfigResult ImportDi2Config(DataModule& dm, OldConfigSource& source, const ConfigProgress& progress)
{
    auto fail = [](const QString& text, const QString& status = {}) {
        return ConfigResult{false, text, status, {}};
    };
    const QString invalid = QStringLiteral("无效的数据库文件！");
    // The old base is checked before any backup, so an unreadable file or an empty softver changes
    // nothing.
    const std::optional<OldTable> oldBase = source.readTable(QStringLiteral("base"));
    if (!oldBase)
        return fail(invalid);
    const int softverAt = columnIndex(*oldBase, "softver");
    const QString softver = softverAt < 0 || oldBase->rows.isEmpty()
        ? QString()
        : textOf(oldBase->rows.first().value(softverAt)).trimmed();
    if (softver.isEmpty())
        return fail(invalid);
    if (CompareVersions(softver, QLatin1String(kOldestDi2Version)) < 0)
        return fail(QStringLiteral("DI2数据库版本过低，请先升级到DI2最新版！"));

    progress.setTitle(QStringLiteral("导入Quorvix v") + softver + QStringLiteral("配置数据"));
    progress.setStatus(QStringLiteral("正在备份数据库"));
    // reopen opens the base again on every exit path, but only when it was open on entry.
    const bool wasOpen = dm.base().isOpen();
    auto reopen = [&] {
        if (wasOpen)
            dm.openBase();
    };
    if (!WriteSafetyCopy(dm)) {
        reopen();
        return fail(QStringLiteral("备份数据库失败！"));
    }
    // A leftover staged file is discarded before the copy so the work starts from the current
    // database.
    DiscardStaged(dm);
    // The work happens on a copy; qx.sdb changes only by the final rename.
    if (!CopyFileAtomically(dm.basePath(), StagedPath(dm))) {
        DiscardStaged(dm);
        reopen();
        return fail(QStringLiteral("无效的DI2数据库文件！"));
    }

    // boxText is the final message, earlier an open-failure box shown before it, and status the
    // final status line.
    QString boxText;
    QString earlier;
    QString status;
    bool ok = false;
    const QString conn = connectionName("DI2 import");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(StagedPath(dm));
        // A staged copy without a base table is reported as an invalid DI2 file.
        if (!db.open() || !DataModule::hardenConnection(db) || db.record(QStringLiteral("base")).isEmpty()) {
            boxText = QStringLiteral("无效的DI2数据库文件！");
        } else if (!importBase(db, *oldBase, progress)) {
            boxText = QStringLiteral("配置导入失败，请检查数据库文件！");
            status = QStringLiteral("base表导入失败");
        } else {
            ok = true;
            for (const TableTexts& t : kTables) {
                QString openFailure;
                if (!importTable(db, source, t, progress, &openFailure)) {
                    ok = false;
                    // An open failure has its own box before the one that
                    // ends the import.
                    earlier = openFailure;
                    break;
                }
            }
            if (!ok) {
                WaitPumping(progress.failureWaitMs);
                status = QStringLiteral("导入失败，正在恢复数据库");
                progress.setStatus(status);
                boxText = QStringLiteral("导入失败");
            }
        }
        // The handle leaves scope at the block end, before removeDatabase drops the name.
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);

    // Declining the confirmation discards the staged copy and returns the cancel text.
    if (ok && !ConfirmStaged(dm, progress)) {
        DiscardStaged(dm);
        reopen();
        return fail(QString::fromUtf8(kConfigCancelled));
    }
    if (ok && CommitStaged(dm)) {
        reopen();
        progress.setStatus(QStringLiteral("导入完成。"));
        return ConfigResult{true, QStringLiteral("导入完成！"), QStringLiteral("导入完成。"), {}};
    }
    DiscardStaged(dm);
    reopen();
    if (ok) // every table made it but qx.sdb could not be replaced
        return fail(QStringLiteral("导入失败"), QStringLiteral("导入失败，正在恢复数据库"));
    // A table failure returns its box and status, with any open-failure text as earlierMessage.
    ConfigResult out = fail(boxText, status);
    out.earlierMessage = earlier;
    return out;
}

} // namespace qx
