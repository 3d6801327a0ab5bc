#include "core/configfiles.h"

#include "core/datamodule.h"
#include "core/importwarnings.h"
#include "core/processwide.h"
#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace qx {
namespace {

std::function<bool(const QString&)>& replaceHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

bool hookAllows(const QString& stage)
{
    return !replaceHook() || replaceHook()(stage);
}

// A rename only survives a power cut once the folder holding it is synced.
void syncFolderOf(const QString& file)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool syncFile(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool syncPath(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && syncFile(f);
}

// rename(2) replaces the destination in one step; QFile::rename refuses to.
bool renameOver(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    syncFolderOf(to);
    return true;
}

void removeWithCompanions(const QString& file)
{
    QFile::remove(file);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// A plain sqlite3 handle, closed on scope exit; the checks and the backup
// need pragmas and the backup API, and no Qt connection names to juggle.
class RawDb final {
public:
    RawDb(const QString& file, int flags)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        // A file from outside is read here before anything else looks at it.
        if (m_db && !HardenSqlite(m_db)) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        if (m_db)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return m_db; }
    bool exec(const char* sql) const
    {
        return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of every row; nothing when the statement fails.
    std::optional<QStringList> column(const char* sql) const
    {
        if (!m_db)
            return std::nullopt;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        QStringList out;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out << QString::fromUtf8(text ? text : "");
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return out;
    }
    // Every row as column name -> value; nothing when the statement fails.
    std::optional<QList<QVariantMap>> rows(const char* sql) const
    {
        if (!m_db)
            return std::nullopt;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        QList<QVariantMap> out;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QVariantMap row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row.insert(QString::fromUtf8(sqlite3_column_name(st, i)),
                    text ? QVariant(QString::fromUtf8(text)) : QVariant());
            }
            out << row;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

// Closes the configuration connection for the life of the object and opens it
// again afterwards when it was open before.
class BaseClosed final {
public:
    explicit BaseClosed(DataModule& dm)
        : m_dm(dm)
        , m_wasOpen(dm.base().isOpen())
    {
        m_dm.closeBase();
    }
    ~BaseClosed()
    {
        if (m_wasOpen)
            m_dm.openBase();
    }
    BaseClosed(const BaseClosed&) = delete;
    BaseClosed& operator=(const BaseClosed&) = delete;

private:
    DataModule& m_dm;
    bool m_wasOpen;
};

// The staged file is ours from here on: rollback journal mode like qx.sdb
// itself, so that a plain file copy of qx.sdb is always the whole database.
bool settleStaged(const QString& staged)
{
    bool ok = false;
    {
        RawDb db(staged, SQLITE_OPEN_READWRITE);
        const auto mode = db.column("PRAGMA journal_mode=DELETE");
        ok = mode && !mode->isEmpty()
            && mode->first().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
    }
    QFile::remove(staged + QStringLiteral("-wal"));
    QFile::remove(staged + QStringLiteral("-shm"));
    return ok;
}

QString message(const char* text)
{
    return QString::fromUtf8(text);
}

ConfigResult done(bool ok, const QString& text, const QString& status = {})
{
    return ConfigResult{ok, text, status, {}};
}

} // namespace

const QStringList& ConfigTables()
{
    static const QStringList tables
        = {QStringLiteral("base"), QStringLiteral("glist"), QStringLiteral("plan"), QStringLiteral("rule_c"),
            QStringLiteral("rule_key"), QStringLiteral("rule_post")};
    return tables;
}

ConfigFileKind InspectConfigFile(const QString& file, QString* softver, QStringList* foreign)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() == 0)
        return ConfigFileKind::NotSqlite;
    RawDb db(file, SQLITE_OPEN_READONLY);
    // Views and triggers of a foreign file must not run our functions while
    // it is looked at, nor can anything here write to it.
    if (!db.handle())
        return ConfigFileKind::NotSqlite;
    const auto check = db.column("PRAGMA quick_check");
    if (!check || check->size() != 1 || check->first() != QLatin1String("ok"))
        return ConfigFileKind::NotSqlite;
    const auto tables = db.column("select lower(name) from sqlite_master where type='table'");
    if (!tables)
        return ConfigFileKind::NotSqlite;
    for (const QString& t : ConfigTables())
        if (!tables->contains(t))
            return ConfigFileKind::NotConfiguration;
    const auto version = db.column("select softver from base limit 1");
    if (!version)
        return ConfigFileKind::NotConfiguration;
    if (softver)
        *softver = version->isEmpty() ? QString() : version->first();
    // A configuration is data. A trigger or view would run unseen inside the
    // program's own statements long after the user checked the rules, and a
    // table of its own has no business in qx.sdb.
    const auto objects = db.rows("select type, name from sqlite_master "
                                 "where type in ('table','view','trigger') order by type, name");
    if (!objects)
        return ConfigFileKind::NotSqlite;
    // SQLite's own bookkeeping tables; a file edited by hand may carry other
    // objects under its reserved prefix, and those count like any other.
    static const QStringList internal{QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_stat1"),
        QStringLiteral("sqlite_stat2"), QStringLiteral("sqlite_stat3"), QStringLiteral("sqlite_stat4")};
    QStringList found;
    for (const QVariantMap& o : *objects) {
        const QString type = o.value(QStringLiteral("type")).toString();
        const QString name = o.value(QStringLiteral("name")).toString();
        if (type == QLatin1String("table")
            && (ConfigTables().contains(name.toLower()) || internal.contains(name.toLower())))
            continue;
        const QString word = type == QLatin1String("trigger") ? QStringLiteral("触发器")
            : type == QLatin1String("view")                   ? QStringLiteral("视图")
                                                              : QStringLiteral("表");
        found << QStringLiteral("%1“%2”").arg(word, name.left(64));
    }
    if (!found.isEmpty()) {
        if (foreign)
            *foreign = found;
        return ConfigFileKind::ForeignObjects;
    }
    return ConfigFileKind::Configuration;
}

QString ForeignObjectsMessage(const QStringList& objects)
{
    return QStringLiteral("配置文件含有不允许的对象：") + objects.join(QStringLiteral("，"));
}

QStringList StagedConfigWarnings(const DataModule& dm)
{
    struct Table {
        CatalogueKind kind;
        const char* sql;
    };
    static const Table tables[] = {
        {CatalogueKind::Cj, "select * from rule_c order by id"},
        {CatalogueKind::Post, "select * from rule_post order by id"},
    };
    const RawDb incoming(StagedPath(dm), SQLITE_OPEN_READONLY);
    const RawDb current(dm.basePath(), SQLITE_OPEN_READONLY);
    QSet<QString> knownHosts;
    if (const auto posts = current.rows("select * from rule_post"))
        for (const QVariantMap& row : *posts)
            knownHosts.unite(RuleInterfaceHosts(row));
    QStringList out;
    for (const Table& t : tables) {
        QHash<QString, QVariantMap> before;
        if (const auto rows = current.rows(t.sql))
            for (const QVariantMap& row : *rows)
                before.insert(row.value(QStringLiteral("id")).toString(), row);
        const auto rows = incoming.rows(t.sql);
        if (!rows)
            continue;
        for (const QVariantMap& row : *rows) {
            const QString name = row.value(QStringLiteral("name")).toString();
            QStringList lines = RuleImportWarnings(t.kind, name, row, &knownHosts);
            const auto same = before.constFind(row.value(QStringLiteral("id")).toString());
            if (same != before.cend())
                for (const QString& already : RuleImportWarnings(
                         t.kind, same->value(QStringLiteral("name")).toString(), *same, nullptr))
                    lines.removeAll(already);
            out << lines;
        }
    }
    return out;
}

bool ConfirmStaged(const DataModule& dm, const ConfigProgress& progress)
{
    const QStringList warnings = StagedConfigWarnings(dm);
    return warnings.isEmpty() || (progress.confirm && progress.confirm(warnings));
}

bool CopyFileAtomically(const QString& from, const QString& to)
{
    QFile in(from);
    if (!QFileInfo(from).isFile() || in.size() == 0 || !in.open(QIODevice::ReadOnly))
        return false;
    const QString tmp = to + QLatin1String(kStagedSuffix);
    QFile::remove(tmp);
    QFile out(tmp);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && syncFile(out);
    out.close();
    ok = ok && renameOver(tmp, to);
    if (!ok)
        QFile::remove(tmp);
    return ok;
}

QString StagedPath(const DataModule& dm)
{
    return dm.basePath() + QLatin1String(kStagedSuffix);
}

void DiscardStaged(const DataModule& dm)
{
    removeWithCompanions(StagedPath(dm));
}

bool WriteSafetyCopy(DataModule& dm)
{
    dm.closeBase();
    return CopyFileAtomically(dm.basePath(), dm.basePath() + QLatin1String(kSafetyCopySuffix));
}

bool CommitStaged(DataModule& dm)
{
    dm.closeBase();
    const QString staged = StagedPath(dm);
    {
        // A journal a crash left beside qx.sdb is rolled back by the first
        // reader; after that, one that stays means someone else is writing,
        // and it would be played into the new file on its next open.
        RawDb live(dm.basePath(), SQLITE_OPEN_READWRITE);
        live.column("select count(*) from sqlite_master");
    }
    if (QFileInfo::exists(dm.basePath() + QStringLiteral("-journal"))
        || QFileInfo::exists(dm.basePath() + QStringLiteral("-wal")))
        return false;
    if (!settleStaged(staged) || !syncPath(staged))
        return false;
    if (!hookAllows(QStringLiteral("checked")))
        return false;
    return renameOver(staged, dm.basePath());
}

void SetReplaceHookForTests(std::function<bool(const QString& stage)> hook)
{
    replaceHook() = std::move(hook);
}

ConfigResult BackupConfig(DataModule& dm, const QString& destination)
{
    const QString failed = message("备份数据库失败！");
    if (destination.trimmed().isEmpty())
        return done(false, failed);
    BaseClosed closed(dm);
    const QFileInfo source(dm.basePath());
    if (!source.isFile() || source.size() == 0)
        return done(false, failed);
    const QString tmp = destination + QLatin1String(kStagedSuffix);
    removeWithCompanions(tmp);
    bool ok = false;
    {
        // SQLite's backup copies the pages under its own locks, so the copy is
        // one consistent state even while another copy of the program (the
        // headless runner) writes to the file.
        RawDb src(dm.basePath(), SQLITE_OPEN_READWRITE);
        RawDb dst(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (src.handle() && dst.handle()) {
            sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
            ok = b != nullptr && sqlite3_backup_step(b, -1) == SQLITE_DONE;
            ok = (b == nullptr || sqlite3_backup_finish(b) == SQLITE_OK) && ok;
            ok = ok && dst.exec("PRAGMA journal_mode=DELETE");
        }
    }
    ok = ok && syncPath(tmp) && hookAllows(QStringLiteral("staged")) && renameOver(tmp, destination);
    if (!ok) {
        removeWithCompanions(tmp);
        return done(false, failed);
    }
    return done(true, message("备份完成！"));
}

ConfigResult RestoreConfig(DataModule& dm, const QString& backupFile, const ConfigProgress& progress)
{
    const QString notSqlite = message("文件类型错误，请选择正确的备份文件！");
    if (!QFileInfo(backupFile).isFile())
        return done(false, notSqlite);
    BaseClosed closed(dm);
    const QString staged = StagedPath(dm);
    DiscardStaged(dm);
    // Checked as the copy that will become qx.sdb, so what was checked is
    // what is used, whatever happens to the chosen file meanwhile.
    if (!CopyFileAtomically(backupFile, staged)) {
        DiscardStaged(dm);
        return done(false, QFileInfo(backupFile).size() == 0 ? notSqlite : message("恢复配置数据失败！"));
    }
    QString softver;
    QStringList foreign;
    switch (InspectConfigFile(staged, &softver, &foreign)) {
    case ConfigFileKind::NotSqlite:
        DiscardStaged(dm);
        return done(false, notSqlite);
    case ConfigFileKind::NotConfiguration:
        DiscardStaged(dm);
        return done(false, message("所选文件不是备份文件，请重新选择！"));
    case ConfigFileKind::ForeignObjects:
        DiscardStaged(dm);
        return done(false, ForeignObjectsMessage(foreign));
    case ConfigFileKind::Configuration:
        break;
    }
    if (softver != QLatin1String(kSchemaVersion)) {
        DiscardStaged(dm);
        return done(false, message("备份文件版本与软件不符，请使用导入配置功能升级数据！"));
    }
    if (!ConfirmStaged(dm, progress)) {
        DiscardStaged(dm);
        return done(false, message(kConfigCancelled));
    }
    if (!hookAllows(QStringLiteral("staged")) || !WriteSafetyCopy(dm) || !CommitStaged(dm)) {
        DiscardStaged(dm);
        return done(false, message("恢复配置数据失败！"));
    }
    return done(true, message("恢复完成！"));
}

ConfigResult ImportConfigDatabase(DataModule& dm, const QString& file, const ConfigProgress& progress)
{
    progress.setTitle(QStringLiteral("导入Quorvix 3 配置数据"));
    progress.setStatus(QStringLiteral("正在备份数据库"));
    BaseClosed closed(dm);
    if (!WriteSafetyCopy(dm))
        return done(false, message("备份数据库失败！"));
    const QString staged = StagedPath(dm);
    DiscardStaged(dm);
    if (!CopyFileAtomically(file, staged)) {
        DiscardStaged(dm);
        return done(false, message("文件复制失败！"));
    }
    QStringList foreign;
    const ConfigFileKind kind = InspectConfigFile(staged, nullptr, &foreign);
    if (kind == ConfigFileKind::ForeignObjects) {
        DiscardStaged(dm);
        return done(false, ForeignObjectsMessage(foreign));
    }
    if (kind != ConfigFileKind::Configuration) {
        DiscardStaged(dm);
        return done(false, message("所选文件类型错误！"));
    }

    progress.setStatus(QStringLiteral("正在导入"));
    QString why;
    bool ok = false;
    {
        static std::atomic<int> counter{0};
        const QString conn = QStringLiteral("qx.sdb import#%1").arg(++counter);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(staged);
            if (db.open() && DataModule::hardenConnection(db)) {
                QFile schema(dm.programDir() + QStringLiteral("qxmain.sql"));
                QString script;
                if (schema.open(QIODevice::ReadOnly))
                    script = DataModule::configSection(QString::fromUtf8(schema.readAll()));
                ok = UpgradeSchema(db, script, &why);
                db.close();
            } else {
                why = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(conn);
    }
    // Asked about the upgraded copy: its columns are this build's.
    if (ok && !ConfirmStaged(dm, progress)) {
        DiscardStaged(dm);
        return done(false, message(kConfigCancelled));
    }
    if (ok && CommitStaged(dm)) {
        progress.setStatus(QStringLiteral("导入完成。"));
        return done(true, message("导入完成！"), QStringLiteral("导入完成。"));
    }
    // qx.sdb itself was never written: the safety copy stays as it is, and
    // putting it back would only copy the same bytes.
    DiscardStaged(dm);
    const QString status = why.isEmpty() ? QStringLiteral("导入失败，正在恢复数据库") : why;
    progress.setStatus(status);
    WaitPumping(progress.failureWaitMs);
    return done(false, message("导入失败"), status);
}

} // namespace qx
