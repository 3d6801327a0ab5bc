#pragma once

// The configuration database as a whole file: backup, restore, and the import
// of another Quorvix 3 qx.sdb. The article list data.sdb is never touched.
//
// Every replace of qx.sdb is atomic: the new file is written beside it
// ("qx.sdb.new"), synced, checked, and renamed over qx.sdb, so a crash at any
// point leaves either the old or the new configuration, never a mix. Before
// an import or restore replaces anything, qx.sdb is copied to the safety copy
// "qx.sdb.imbak", which stays on disk.
//
// A file from outside is checked before it is used: it must be an SQLite
// database that passes "PRAGMA quick_check" (read with trusted_schema off)
// and holds the six configuration tables and nothing else (no trigger, view
// or table of its own). Before it replaces qx.sdb, the rules it brings are
// checked as a rule text's are (local list addresses, cookies, HTML cleaning
// off, interface hosts the configuration did not post to); when there is
// anything to say, ConfigProgress::confirm is asked, and without a yes
// nothing changes.
//
// Usage: call on the user-interface thread with the data module whose
// configuration connection the program uses; it is closed around the replace
// and open again afterwards (whatever the outcome). Each call returns the
// message to show ("提示") and whether it succeeded; the caller then reloads
// its base settings and plan tree.

#include <QString>
#include <QStringList>

#include <functional>

namespace qx {

class DataModule;

struct ConfigResult {
    bool ok = false;
    QString message; // shown to the user in a "提示" box
    QString status; // the status line left by an import, when there is one
    QString earlierMessage; // a box shown before `message`, when not empty
};

// The title and status lines of an import while it runs. Called on the
// calling thread; a window repaints here.
struct ConfigProgress {
    std::function<void(const QString&)> title;
    std::function<void(const QString&)> status;
    // Milliseconds the status of a failed import stays before the files are
    // put right (the window serves its message loop meanwhile).
    int failureWaitMs = 500;

    // Shown the warnings about the incoming rules before anything is stored;
    // true goes ahead. Without it, a file that has warnings is refused.
    std::function<bool(const QStringList& warnings)> confirm;

    void setTitle(const QString& text) const
    {
        if (title)
            title(text);
    }
    void setStatus(const QString& text) const
    {
        if (status)
            status(text);
    }
};

// The file names beside the executable.
inline const char* const kBackupFileName = "qxbakup.sdb";
inline const char* const kSafetyCopySuffix = ".imbak";
inline const char* const kStagedSuffix = ".new";

// The tables a configuration database must hold.
const QStringList& ConfigTables();

// What a file offered as a configuration is.
enum class ConfigFileKind {
    Configuration, // SQLite, intact, with the six tables
    NotSqlite, // unreadable, not SQLite, or damaged
    NotConfiguration, // a sound SQLite file without the tables or a base row
    ForeignObjects, // a configuration that also holds triggers, views or other tables
};

// Checks `file` without changing it; `softver` receives the first base row's
// `softver` when the file is a configuration, `foreign` the objects that are
// not allowed ("触发器“t”") when it holds some.
ConfigFileKind InspectConfigFile(
    const QString& file, QString* softver = nullptr, QStringList* foreign = nullptr);

// "配置文件含有不允许的对象：…"
QString ForeignObjectsMessage(const QStringList& objects);
inline const char* const kConfigCancelled = "已取消，配置未改变";

// The warnings about the rules of the staged file (StagedPath) against the
// configuration in qx.sdb: a warning the current configuration already earns
// for the same rule is not repeated.
QStringList StagedConfigWarnings(const DataModule& dm);

// Copies `from` to `to` through a file beside `to` and a rename. Fails when
// `from` is missing or empty or any read, write or sync fails; `to` is then
// unchanged.
bool CopyFileAtomically(const QString& from, const QString& to);

// "备份配置": a consistent copy of qx.sdb at `destination`.
ConfigResult BackupConfig(DataModule& dm, const QString& destination);

// "恢复配置": replaces qx.sdb with `backupFile` when it is a configuration of
// this build's schema version.
ConfigResult RestoreConfig(DataModule& dm, const QString& backupFile, const ConfigProgress& progress = {});

// "导入DA3配置": replaces qx.sdb with `file` brought to the current schema by
// the schema script.
ConfigResult ImportConfigDatabase(DataModule& dm, const QString& file, const ConfigProgress& progress = {});

// --- helpers for imports that build the new configuration beside qx.sdb ---

// Writes the safety copy of qx.sdb. Closes the configuration connection.
bool WriteSafetyCopy(DataModule& dm);
// The staged file beside qx.sdb.
QString StagedPath(const DataModule& dm);
// Syncs the staged file and renames it over qx.sdb; false leaves qx.sdb as
// it was. The configuration connection must be closed.
bool CommitStaged(DataModule& dm);
void DiscardStaged(const DataModule& dm);
// Asks progress.confirm about StagedConfigWarnings; true when there is
// nothing to ask or the answer was yes.
bool ConfirmStaged(const DataModule& dm, const ConfigProgress& progress);

// For tests: called with the stage name ("staged", "checked") just before
// the rename; a test makes it fail there to stand for a crash.
void SetReplaceHookForTests(std::function<bool(const QString& stage)> hook);

} // namespace qx
