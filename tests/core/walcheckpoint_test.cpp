#include "core/datamodule.h"
#include "core/walcheckpoint.h"
#include "support/sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

namespace qx {
namespace {

class WalCheckpointTest : public test::SandboxedTest {
protected:
    // Rows in `file` read by a connection of its own; -1 when it cannot.
    static int rowsIn(const QString& file)
    {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "select count(*) from list", -1, &st, nullptr) == SQLITE_OK
                && sqlite3_step(st) == SQLITE_ROW)
                rows = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }

    // A transaction large enough to push the log past the wake threshold.
    static bool insertRows(sqlite3* db, int rows)
    {
        const std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<"
            + std::to_string(rows)
            + ") INSERT INTO list(title,hashtitle) SELECT printf('%.2000c', 'x')||x, x FROM c";
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

TEST_F(WalCheckpointTest, CommitsPastTheThresholdAreCopiedIntoTheFileInTheBackground)
{
    const QString file = path(QStringLiteral("data.sdb"));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE list(title TEXT, hashtitle INTEGER)",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        WalCheckpointer checkpointer(writer, file);
        ASSERT_TRUE(insertRows(writer, 10)) << "a small commit";
        ASSERT_TRUE(insertRows(writer, 3000)) << "about 1,500 log pages";
        QElapsedTimer waited;
        waited.start();
        while (checkpointer.checkpointsRun() == 0 && waited.elapsed() < 30000)
            QThread::msleep(10);
        EXPECT_EQ(checkpointer.checkpointsRun(), 1) << "only the large commit wakes the thread";

        // The main file alone, without its log, now holds every row.
        const QString copy = path(QStringLiteral("copy.sdb"));
        ASSERT_TRUE(QFile::copy(file, copy));
        EXPECT_EQ(rowsIn(copy), 3010);

        // The writer carries on while the log starts over.
        ASSERT_TRUE(insertRows(writer, 5));
    }
    // Without the thread the writer checkpoints by itself again.
    sqlite3_wal_hook(writer, nullptr, nullptr);
    EXPECT_EQ(sqlite3_close(writer), SQLITE_OK);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal"))) << "the last connection folds the log in";
    EXPECT_EQ(rowsIn(file), 3015);
}

TEST_F(WalCheckpointTest, TheArticleListRunsWithALogThatClosingFoldsIn)
{
    DataModule dm(dir());
    ASSERT_TRUE(dm.openData());
    QSqlQuery q(dm.data());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    q.finish();
    ASSERT_TRUE(q.exec(QStringLiteral("insert into list(title) values('a')")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("data.sdb-wal"))));

    // Reopening keeps the mode; closing folds the log into the file.
    ASSERT_TRUE(dm.openData());
    dm.closeData();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("data.sdb-wal"))));
    EXPECT_EQ(rowsIn(path(QStringLiteral("data.sdb"))), 1);
}

} // namespace
} // namespace qx
