#pragma once

// The update check: reads the update service's description of the newest
// build, refreshes the companion from there, and hands over to it when a
// newer build is installed.
//
// The service's address is the ini value `updateurl` of section `base`; it
// must be an https:// address, and without one nothing is checked. The
// description file "<product id>update.inf" under that address carries the
// values "#key=value#" for product_ver, updater_ver, updater_size,
// updater_url and updater_sha256. A downloaded companion is kept only when
// its size and SHA-256 are those of the description: it is written beside
// the old one and renamed over it, so a failed download leaves the old file.
//
// Builds are installed by the system's packages, so the hand-over only
// restarts: it is armed (Restart(), with the mode) when the build installed
// on disk is newer than the one running, and the caller then closes the
// program. A newer build that is not installed yet is only mentioned.
//
// Usage: RunUpdateCheck(dm, ini, {.mode = 2}); the outcome says what
// happened, the work record says it to the user. User-interface thread only.

#include <QString>

#include <functional>

namespace qx {

class DataModule;
class IniFile;

inline const char* const kUpdateUrlKey = "updateurl"; // section `base` of the ini file

struct UpdateDescription {
    QString productVer;
    QString updaterVer;
    QString updaterSize; // commas removed
    QString updaterUrl;
    QString updaterSha256; // hex, lower case

    // All four values the check cannot do without.
    bool complete() const;
};

// The values of a description file, each trimmed ("" when missing).
UpdateDescription ReadUpdateDescription(const QString& text);

// The description file's address under `serviceAddress`.
QString UpdateDescriptionUrl(const QString& serviceAddress);

// True for an address the update check accepts: https:// with a host.
bool IsUpdateServiceAddress(const QString& address);

enum class UpdateOutcome {
    NotConfigured, // no address: nothing checked
    AddressRefused, // the address is not https://
    NoService, // no answer, or a value missing
    CompanionFailed, // the companion could not be refreshed
    NothingNewer,
    NewerNotInstalled, // the service has a newer build than the one installed
    HandOver, // restart armed: the caller closes the program
};

struct UpdateOptions {
    int mode = 2; // for the companion: 1 after a list stage, 2 from the window
    QString restartArg; // "" or "/auto"
    // The version of the build running now and of the build installed on
    // disk; empty functions mean this build and the program file's own
    // `--version` answer.
    QString runningVersion;
    std::function<QString()> installedVersion;
};

UpdateOutcome RunUpdateCheck(DataModule& dm, IniFile& ini, const UpdateOptions& options);

} // namespace qx
