#pragma once

// Restarting through the companion program.
//
// The work controller arms a restart (PrepareRestart) after too many failed
// fetches or hours of automatic work; the main window then closes normally,
// and when the message loop has ended the program launches the companion
// (LaunchCompanion), which waits for this process to end and starts the
// program again with the same command line (plus "/auto" when automatic work
// was on).

#include <QString>
#include <QStringList>

namespace qx {

// The product id handed to the companion.
inline constexpr const char* kProductId = "ra3vezu";

struct RestartRequest {
    bool armed = false;
    QString argument; // "" or "/auto"
    int mode = 0; // for the companion: 0 a plain restart, 1 and 2 after an update check
};
RestartRequest& Restart();

// The version the companion in `programDir` reports, empty when it is missing
// or reports none.
QString CompanionVersion(const QString& programDir);

// Checks the companion and arms the restart. Writes the program's warning to
// the work record and returns false when the companion is unusable.
bool PrepareRestart(const QString& programDir, bool automaticWork);

// Every argument in double quotes (inner quotes doubled), separated by blanks.
QString QuoteCommandLine(const QStringList& args);
// The reverse of QuoteCommandLine; unquoted words are taken as they stand.
QStringList SplitCommandLine(const QString& text);

// Starts the companion detached with: the mode number, this process's id,
// the quoted command line `programArgs` (program path first), the product id
// and the restart argument. Does not wait for it.
bool LaunchCompanion(const QString& programDir, int mode, const QString& productId, const QString& restartArg,
    const QStringList& programArgs);

} // namespace qx
