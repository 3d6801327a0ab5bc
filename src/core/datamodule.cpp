#include "core/datamodule.h"

#include "core/listindex.h"
#include "core/liststats.h"
#include "core/planhealth.h"
#include "core/walcheckpoint.h"
#include "text/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>
#include <limits>

namespace qx {
namespace {

const QString kArticleMarker = QStringLiteral("-- article list --");

sqlite3* nativeHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || db.driver() == nullptr)
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

// now(): the statements of the article list call it for the current local
// time; it reads the program clock so that tests can set the time.
void sqlNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    const QByteArray text = NowText().toUtf8();
    sqlite3_result_text(ctx, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

QString uniqueConnectionName(const QString& kind)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1#%2").arg(kind).arg(++counter);
}

} // namespace

// Every article reads its plan and its three rules by id, each a wide row,
// and nothing changes them while a plan runs. A row read once is kept while
// nothing has changed in qx.sdb: no change made on this connection
// (total_changes, which counts every written row, also rolled back ones), no
// commit from any other connection (data_version) and no schema change
// (schema_version). Any of these, or another connection handle, drops them all.
struct DataModule::KeptRows {
    sqlite3* handle = nullptr;
    QSqlQuery stamp; // prepared once
    QVariantList seen; // the figures the kept rows were read under
    QHash<QString, QSqlRecord> rows; // by "table#id"
};

DataModule::DataModule(const QString& programDir)
    : m_dir(QDir::fromNativeSeparators(programDir))
    , m_baseName(uniqueConnectionName(QStringLiteral("qx.sdb")))
    , m_dataName(uniqueConnectionName(QStringLiteral("data.sdb")))
{
    if (!m_dir.endsWith(QLatin1Char('/')))
        m_dir += QLatin1Char('/');
}

DataModule::~DataModule()
{
    closeBase();
    closeData();
    QSqlDatabase::removeDatabase(m_baseName);
    QSqlDatabase::removeDatabase(m_dataName);
}

QString DataModule::basePath() const
{
    return m_dir + QStringLiteral("qx.sdb");
}
QString DataModule::dataPath() const
{
    return m_dir + QStringLiteral("data.sdb");
}

bool DataModule::open(const QString& connection, const QString& file, bool trustSchema)
{
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return false;
    if (!hardenConnection(db, trustSchema)) {
        db.close();
        return false;
    }
    // SQLite opens anything lazily; reading the catalogue proves the file is
    // a database we can read.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        db.close();
        return false;
    }
    if (sqlite3* h = nativeHandle(db))
        sqlite3_create_function_v2(h, "now", 0, SQLITE_UTF8, nullptr, &sqlNow, nullptr, nullptr, nullptr);
    return true;
}

bool DataModule::hardenConnection(const QSqlDatabase& db, bool trustSchema)
{
    return HardenSqlite(nativeHandle(db), trustSchema);
}

bool HardenSqlite(sqlite3* handle, bool trustSchema)
{
    if (handle == nullptr)
        return false;
    int defensive = 0;
    int trusted = trustSchema ? 0 : 1;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, trustSchema ? 1 : 0, &trusted);
    return defensive == 1 && trusted == (trustSchema ? 1 : 0);
}

LargeUpdateCache::LargeUpdateCache(const QSqlDatabase& db)
    : m_db(db)
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
        m_before = q.value(0);
    q.finish();
    if (!m_before.isNull())
        q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
}

LargeUpdateCache::~LargeUpdateCache()
{
    if (m_before.isNull())
        return;
    QSqlQuery q(m_db);
    // A smaller cache_size drops the unused pages beyond it at once.
    q.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_before.toLongLong()));
    if (sqlite3* h = nativeHandle(m_db))
        sqlite3_db_release_memory(h);
}

bool DataModule::openBase()
{
    m_keptRows.reset();
    if (!QFileInfo(basePath()).isFile())
        return false;
    return open(m_baseName, basePath(), false);
}

std::optional<QSqlRecord> DataModule::baseRowById(const QString& table, int id)
{
    const QSqlDatabase db = base();
    auto read = [&]() -> std::optional<QSqlRecord> {
        QSqlQuery q = query(db);
        if (!q.exec(QStringLiteral("select * from %1 where id=%2").arg(table).arg(id)) || !q.next())
            return std::nullopt;
        return q.record();
    };
    sqlite3* h = nativeHandle(db);
    // Inside a transaction a row may hold what a rollback takes back, and a
    // rollback changes none of the figures below: such rows are not kept.
    if (h == nullptr || sqlite3_get_autocommit(h) == 0)
        return read();
    if (!m_keptRows || m_keptRows->handle != h) {
        m_keptRows = std::make_unique<KeptRows>();
        m_keptRows->handle = h;
        m_keptRows->stamp = query(db);
        if (!m_keptRows->stamp.prepare(QStringLiteral("select total_changes(), data_version, schema_version "
                                                      "from pragma_data_version, pragma_schema_version"))) {
            m_keptRows.reset();
            return read();
        }
    }
    KeptRows& kept = *m_keptRows;
    QVariantList now;
    if (kept.stamp.exec() && kept.stamp.next())
        now = {kept.stamp.value(0), kept.stamp.value(1), kept.stamp.value(2)};
    kept.stamp.finish();
    if (now.isEmpty())
        return read();
    if (now != kept.seen) {
        kept.rows.clear();
        kept.seen = now;
    }
    const QString key = table + u'#' + QString::number(id);
    if (const auto found = kept.rows.constFind(key); found != kept.rows.cend())
        return *found;
    const auto row = read();
    if (!row)
        return row;
    // A folder holds a few dozen rules and plans; a bound keeps it so.
    if (kept.rows.size() >= 256)
        kept.rows.clear();
    kept.rows.insert(key, *row);
    return row;
}

// The article list takes a commit for every list update and every article.
// In write-ahead-log mode a commit writes each changed page once and syncs one
// file, where a rollback journal writes it twice and syncs both files; the
// copy back into data.sdb runs on the checkpoint thread. qx.sdb stays in
// rollback mode: it is copied, restored and replaced as a whole file.
void DataModule::useWriteAheadLog()
{
    QSqlQuery q = query(data());
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()
        || q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return; // a file system without shared memory keeps the rollback journal
    q.finish();
    // After a checkpoint the log starts over; give back what a large update
    // made it grow to.
    q.exec(QStringLiteral("PRAGMA journal_size_limit=33554432"));
    if (sqlite3* h = nativeHandle(data()))
        m_checkpointer = std::make_unique<WalCheckpointer>(h, dataPath());
}

bool DataModule::openData()
{
    m_checkpointer.reset();
    if (QFileInfo(dataPath()).isDir())
        return false;
    if (!open(m_dataName, dataPath(), true))
        return false;
    useWriteAheadLog();
    QSqlQuery q = query(data());
    if (q.exec(QStringLiteral("select 1 from sqlite_master where type='table' and name='list'"))
        && q.next()) {
        q.finish();
        // A file made by an older build gains the indexes added since; each
        // statement of the built-in section does nothing when its object exists.
        execScript(data(), articleSection(QString()));
        EnsureListIndexes(data());
        EnsureListStats(data());
        EnsurePlanHealthTables(data());
        return true;
    }
    // A missing data.sdb is made with its article list.
    QFile schema(m_dir + QStringLiteral("qxmain.sql"));
    QString script;
    if (schema.open(QIODevice::ReadOnly))
        script = articleSection(QString::fromUtf8(schema.readAll()));
    if (script.trimmed().isEmpty())
        script = articleSection(QString());
    if (!execScript(data(), script)) {
        closeData();
        return false;
    }
    EnsureListIndexes(data());
    EnsureListStats(data());
    EnsurePlanHealthTables(data());
    return true;
}

void DataModule::closeBase()
{
    m_keptRows.reset();
    if (QSqlDatabase::contains(m_baseName))
        QSqlDatabase::database(m_baseName, false).close();
}

void DataModule::closeData()
{
    // First, so that the closing connection is the last and folds the log in.
    m_checkpointer.reset();
    if (QSqlDatabase::contains(m_dataName))
        QSqlDatabase::database(m_dataName, false).close();
}

QSqlDatabase DataModule::base() const
{
    return QSqlDatabase::database(m_baseName, false);
}
QSqlDatabase DataModule::data() const
{
    return QSqlDatabase::database(m_dataName, false);
}

QSqlQuery DataModule::query(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return q;
}

bool DataModule::execScript(const QSqlDatabase& db, const QString& script, QString* error)
{
    sqlite3* h = nativeHandle(db);
    if (h == nullptr) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    char* msg = nullptr;
    const QByteArray utf8 = script.toUtf8();
    const int rc = sqlite3_exec(h, utf8.constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

QString DataModule::configSection(const QString& script)
{
    const qsizetype at = script.indexOf(kArticleMarker);
    return at < 0 ? script : script.left(at);
}

QString DataModule::articleSection(const QString& script)
{
    const qsizetype at = script.indexOf(kArticleMarker);
    if (at >= 0)
        return script.mid(at);
    // Without a schema script the article list is still made: it is the
    // user's record of what was collected and must always be there.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS \"list\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
        "\"planid\" INTEGER DEFAULT 0, \"cid\" INTEGER DEFAULT 0, \"listlink\" TEXT DEFAULT '', "
        "\"title\" TEXT DEFAULT '', \"hashtitle\" INTEGER DEFAULT 0, \"link\" TEXT DEFAULT '', "
        "\"hashlink\" INTEGER DEFAULT 0, \"litpic\" TEXT, \"paras\" TEXT, \"chkflag\" BOOLEAN DEFAULT 0, "
        "\"actionflag\" BOOLEAN DEFAULT 0, \"posttime\" DATETIME, \"postflag\" BOOLEAN DEFAULT 0, "
        "\"errflag\" INTEGER DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS \"idx_list_hashlink\" ON \"list\" (\"hashlink\");"
        "CREATE INDEX IF NOT EXISTS \"idx_list_hashtitle\" ON \"list\" (\"hashtitle\");"
        "CREATE INDEX IF NOT EXISTS \"idx_list_plan_action\" ON \"list\" (\"planid\", \"actionflag\");"
        "CREATE INDEX IF NOT EXISTS \"idx_list_postflag\" ON \"list\" (\"postflag\");"
        "CREATE INDEX IF NOT EXISTS \"idx_list_plan_post\" ON \"list\" (\"planid\", \"postflag\");");
}

std::optional<QString> SqlId(const QString& idText)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*(-?[0-9]{1,18})\\s*$"));
    const QRegularExpressionMatch m = digits.match(idText);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QString::number(v);
}

std::optional<int> RowIdFromText(const QString& idText)
{
    const std::optional<QString> id = SqlId(idText);
    if (!id)
        return std::nullopt;
    bool ok = false;
    const int v = id->toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

bool ReadBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v != 0;
}

bool ColIsNull(const QSqlRecord& rec, const QString& column)
{
    const int i = rec.indexOf(column);
    return i < 0 || rec.value(i).isNull();
}

QString ColText(const QSqlRecord& rec, const QString& column, const QString& def)
{
    const int i = rec.indexOf(column);
    if (i < 0 || rec.value(i).isNull())
        return def;
    return rec.value(i).toString();
}

std::optional<int> ColIntStrict(const QSqlRecord& rec, const QString& column)
{
    const int i = rec.indexOf(column);
    if (i < 0 || rec.value(i).isNull())
        return std::nullopt;
    const QVariant v = rec.value(i);
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

int ColInt(const QSqlRecord& rec, const QString& column, int def)
{
    if (ColIsNull(rec, column))
        return def;
    if (const auto v = ColIntStrict(rec, column))
        return *v;
    // A stored boolean or float still reads as a number where one is expected.
    bool ok = false;
    const double d = ColText(rec, column).toDouble(&ok);
    if (ok && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
        return static_cast<int>(d);
    const QString t = ColText(rec, column).trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return 1;
    return def;
}

bool ColBool(const QSqlRecord& rec, const QString& column, bool def)
{
    if (ColIsNull(rec, column))
        return def;
    return ReadBool(ColText(rec, column));
}

double ColFloat(const QSqlRecord& rec, const QString& column, double def)
{
    if (ColIsNull(rec, column))
        return def;
    bool ok = false;
    const double d = ColText(rec, column).trimmed().toDouble(&ok);
    return ok ? d : def;
}

QString NowText()
{
    return Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace qx
