#include "core/listindex.h"

#include "core/datamodule.h"

#include <QSqlQuery>
#include <QStringList>

namespace qx {

namespace {

const QStringList kObjects{QStringLiteral("listcount"), QStringLiteral("listfts"),
    QStringLiteral("listvocab"), QStringLiteral("list_index_ins"), QStringLiteral("list_index_del"),
    QStringLiteral("list_index_count"), QStringLiteral("list_index_title")};

// The grouping columns of `listcount`, declared as in `list` so that a value
// is stored, and compared by the windows' filters, the same way in both.
const char* const kCountColumns[] = {"postflag", "planid", "actionflag", "errflag", "chkflag"};

// "postflag IS new.postflag AND …": IS, so that NULL values are counted too.
QString sameGroup(const char* row)
{
    QStringList terms;
    for (const char* c : kCountColumns)
        terms << QStringLiteral("%1 IS %2.%1").arg(QLatin1String(c), QLatin1String(row));
    return terms.join(QStringLiteral(" AND "));
}

QString rowValues(const char* row)
{
    QStringList values;
    for (const char* c : kCountColumns)
        values << QStringLiteral("%1.%2").arg(QLatin1String(row), QLatin1String(c));
    return values.join(QLatin1Char(','));
}

// Counts one more row in the group of `row`, making the group when it is new.
QString countUp(const char* row)
{
    return QStringLiteral("INSERT INTO listcount(postflag,planid,actionflag,errflag,chkflag,n) SELECT %1,0 "
                          "WHERE NOT EXISTS (SELECT 1 FROM listcount WHERE %2);"
                          "UPDATE listcount SET n=n+1 WHERE %2;")
        .arg(rowValues(row), sameGroup(row));
}

QString countDown(const char* row)
{
    return QStringLiteral("UPDATE listcount SET n=n-1 WHERE %1;").arg(sameGroup(row));
}

// Only the published window searches titles, so only published rows are
// indexed: the same test as its filter's.
QString indexTitle(const char* row)
{
    return QStringLiteral(
        "INSERT INTO listfts(rowid,t) SELECT %1.id,%1.title||char(1,1) WHERE %1.postflag=1;")
        .arg(QLatin1String(row));
}

// A contentless index forgets a row only when told the text it indexed.
QString unindexTitle(const char* row)
{
    return QStringLiteral(
        "INSERT INTO listfts(listfts,rowid,t) SELECT 'delete',%1.id,%1.title||char(1,1) WHERE %1.postflag=1;")
        .arg(QLatin1String(row));
}

QString schema()
{
    QString s;
    s += QStringLiteral(
        "DROP TRIGGER IF EXISTS list_index_ins;DROP TRIGGER IF EXISTS list_index_del;"
        "DROP TRIGGER IF EXISTS list_index_count;DROP TRIGGER IF EXISTS list_index_title;"
        "DROP TABLE IF EXISTS listvocab;DROP TABLE IF EXISTS listfts;DROP TABLE IF EXISTS listcount;");
    s += QStringLiteral(
        "CREATE TABLE listcount(postflag BOOLEAN, planid INTEGER, actionflag BOOLEAN, errflag INTEGER, "
        "chkflag BOOLEAN, n INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX listcount_group ON listcount(planid,postflag,actionflag,errflag,chkflag);"
        "CREATE VIRTUAL TABLE listfts USING fts5(t, content='', tokenize='trigram', detail=none, "
        "columnsize=0);"
        "CREATE VIRTUAL TABLE listvocab USING fts5vocab(listfts, 'instance');");
    s += QStringLiteral("CREATE TRIGGER list_index_ins AFTER INSERT ON list BEGIN ") + countUp("new")
        + indexTitle("new") + QStringLiteral(" END;");
    s += QStringLiteral("CREATE TRIGGER list_index_del AFTER DELETE ON list BEGIN ") + countDown("old")
        + unindexTitle("old") + QStringLiteral(" END;");
    s += QStringLiteral(
             "CREATE TRIGGER list_index_count AFTER UPDATE OF postflag,planid,actionflag,errflag,chkflag "
             "ON list BEGIN ")
        + countDown("old") + countUp("new") + QStringLiteral(" END;");
    s += QStringLiteral("CREATE TRIGGER list_index_title AFTER UPDATE OF id,title,postflag ON list BEGIN ")
        + unindexTitle("old") + indexTitle("new") + QStringLiteral(" END;");
    // The rows already there.
    s += QStringLiteral(
        "INSERT INTO listcount(postflag,planid,actionflag,errflag,chkflag,n) "
        "SELECT postflag,planid,actionflag,errflag,chkflag,count(*) FROM list "
        "GROUP BY postflag,planid,actionflag,errflag,chkflag;"
        "INSERT INTO listfts(rowid,t) SELECT id,title||char(1,1) FROM list WHERE postflag=1;");
    return s;
}

} // namespace

bool HasListIndexes(const QSqlDatabase& data)
{
    QSqlQuery q = DataModule::query(data);
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where name in ('%1')")
                    .arg(kObjects.join(QStringLiteral("','"))))
        || !q.next())
        return false;
    return q.value(0).toInt() == int(kObjects.size());
}

bool EnsureListIndexes(const QSqlDatabase& data)
{
    if (HasListIndexes(data))
        return true;
    // Building them reads the whole list once.
    const LargeUpdateCache cache(data);
    if (!DataModule::execScript(data, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    if (DataModule::execScript(data, schema()) && DataModule::execScript(data, QStringLiteral("COMMIT")))
        return true;
    DataModule::execScript(data, QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace qx
