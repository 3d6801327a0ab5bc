#pragma once

// The data module: owner of the program's two database connections.
//
// `FConnbase` is the configuration database qx.sdb (settings, groups, rules,
// plans) and `FconnData` the article list data.sdb, both in the program folder.
// Everything that reads or writes them makes a short-lived QSqlQuery on one of
// the two connections (see DataModule::query) with named parameters; ids that
// go into statement text are integers (see SqlId). Lives on the user-interface
// thread from start to end; not for use from the worker threads. data.sdb runs
// in write-ahead-log mode, its log copied back by a thread of its own
// (walcheckpoint.h) that touches no Qt connection.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

struct sqlite3;

namespace qx {

class WalCheckpointer;

class DataModule final {
public:
    // `programDir` is the folder of qx.sdb and data.sdb, with or without a
    // trailing separator.
    explicit DataModule(const QString& programDir);
    ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    // The program folder with its trailing separator.
    QString programDir() const { return m_dir; }
    QString basePath() const;
    QString dataPath() const;

    // Open (closing first if open) and prove the file is a usable SQLite
    // database. True on success, false on any error; no message of its own.
    // The article database gets its `list` table when it lacks one.
    bool openBase();
    bool openData();
    void closeBase();
    void closeData();

    QSqlDatabase base() const; // FConnbase
    QSqlDatabase data() const; // FconnData

    // A query on a connection, ready for prepare()/exec().
    static QSqlQuery query(const QSqlDatabase& db);

    // Runs a script of several statements separated by semicolons on `db`
    // (Qt SQL runs only one statement per exec). False with `error` set when a
    // statement fails; the statements before it stay applied unless the caller
    // wrapped the call in a transaction.
    static bool execScript(const QSqlDatabase& db, const QString& script, QString* error = nullptr);

    // Every connection of the program runs in defensive mode (no statement
    // can write the schema table or the file's pages behind SQLite's back)
    // and with trusted_schema off: a trigger or view that came with a file
    // can call no function of ours. The one exception is the article list's
    // own connection (`trustSchema`): its title index triggers write an FTS5
    // table, which SQLite allows a trigger only with a trusted schema, and
    // data.sdb is the program's own file, never taken in from outside. False
    // when the connection is not open or a setting did not take.
    static bool hardenConnection(const QSqlDatabase& db, bool trustSchema = false);

    // The row of `table` in qx.sdb whose id is `id`, as "select * from <table>
    // where id=<id>" gives it; nothing when there is no such row or the query
    // fails. `table` is always one of the program's own table names. Rows are
    // kept between calls while qx.sdb is unchanged (see KeptRows).
    std::optional<QSqlRecord> baseRowById(const QString& table, int id);

    // The schema script's two sections: configuration tables and article list.
    static QString configSection(const QString& script);
    static QString articleSection(const QString& script);

private:
    bool open(const QString& connection, const QString& file, bool trustSchema);
    void useWriteAheadLog();
    QString m_dir;
    QString m_baseName;
    QString m_dataName;
    std::unique_ptr<WalCheckpointer> m_checkpointer; // data.sdb's, while open
    struct KeptRows;
    std::unique_ptr<KeptRows> m_keptRows; // qx.sdb's, while open
};

// A large page cache on one connection for the length of one large update:
// a list update inserts into indexes keyed by hashes, so it touches pages all
// over a large article list, and with SQLite's default of 2 MB those pages
// spill to disk in mid-transaction. Outside such updates the connection keeps
// the default, so that a program running for months does not hold a cache
// that grows with the article list; the end gives the extra pages back.
class LargeUpdateCache final {
public:
    explicit LargeUpdateCache(const QSqlDatabase& db);
    ~LargeUpdateCache();
    LargeUpdateCache(const LargeUpdateCache&) = delete;
    LargeUpdateCache& operator=(const LargeUpdateCache&) = delete;

private:
    QSqlDatabase m_db;
    QVariant m_before; // cache_size before; null when it could not be read
};

// The same settings on a plain sqlite3 handle.
bool HardenSqlite(sqlite3* handle, bool trustSchema = false);

// An id as statement text: the decimal text of an integer, or nothing when the
// text is not a plain decimal integer (so it can never change what SQL does).
std::optional<QString> SqlId(const QString& idText);
// A row id read from text (a settings list, a command line): the integer, or
// nothing when the text is not a plain decimal integer within int's range.
std::optional<int> RowIdFromText(const QString& idText);

// Column readers over a result row. Column names are looked up without regard
// to case. Null or missing columns read as the given default; booleans accept
// true/false in any case and numbers (non-zero is true).
QString ColText(const QSqlRecord& rec, const QString& column, const QString& def = QString());
int ColInt(const QSqlRecord& rec, const QString& column, int def = 0);
// Like ColInt, but reports whether the value was an integer at all.
std::optional<int> ColIntStrict(const QSqlRecord& rec, const QString& column);
bool ColBool(const QSqlRecord& rec, const QString& column, bool def = false);
double ColFloat(const QSqlRecord& rec, const QString& column, double def = 0);
bool ColIsNull(const QSqlRecord& rec, const QString& column);

// True/false text of an option list or column ("-1", "0", "True", "false", "7").
bool ReadBool(const QString& text);

// The local date and time as the article list stores it.
QString NowText();

} // namespace qx
