#pragma once

// The checks that run before the main window (or the headless runner) takes
// over: one copy per program folder, both databases present and usable, and
// the configuration schema current. The window shows the progress in the
// launcher; headless, the same texts go to standard error.

#include <QString>

namespace qx {

class DataModule;
class InstanceLock;

// How the start reports: the launcher's panel text and modal messages.
class StartupReporter {
public:
    virtual ~StartupReporter() = default;
    virtual void setPanelText(const QString& text) = 0;
    virtual void showMessage(const QString& text) = 0;
};

struct StartupOptions {
    int initialWaitMs = 500;
    int failureWaitMs = 1000;
};

struct StartupOutcome {
    bool ok = false;
    int productver = 0;
    QString message; // the message shown when the start failed
};

// Runs the checks in order and stops at the first failure. `lock` is taken
// for the program folder and kept by the caller for the life of the process.
// Both connections are closed again afterwards.
StartupOutcome RunStartupChecks(
    DataModule& dm, InstanceLock& lock, StartupReporter& reporter, const StartupOptions& options = {});

inline const char* const kStartingText = "Quorvix 正在启动......";

} // namespace qx
