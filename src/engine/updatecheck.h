#pragma once

// The update check: reads the update service's description of the newest
// build, refreshes the companion from there, and hands over to it when a
// newer build is installed.
//
// The service's address is the ini value `updateurl` of section `base`; it
// must be an https:// address, and without one nothing is checked. The
// description file "<product id>update.inf" under that address carries the
// values "#key=value#" for product_ver, updater_ver, updater_size,
// updater_url, updater_sha256 and updater_sig.
//
// The description is used only when `updater_sig` is an Ed25519 signature,
// by the release key built into the program or by the one more key the ini
// value `updatekey` of section `base` may add, over UpdateSignedText: the
// companion's name, version, size and SHA-256, and the product version.
// Whoever controls the service host or its certificate cannot make the
// program take another companion; a description without a good signature
// changes nothing, and the work record says why. A signed description of an
// older companion than the one in place (a replay) is not followed either.
// A downloaded companion is kept only when its size and SHA-256 are those of
// the description: it is written beside the old one and renamed over it, so a
// failed download leaves the old file.
//
// Builds are installed by the system's packages, so the hand-over only
// restarts: it is armed (Restart(), with the mode) when the build installed
// on disk is newer than the one running, and the caller then closes the
// program. A newer build that is not installed yet is only mentioned. An
// installed copy (a package, cmake --install: the marker file
// kInstalledMarker beside the executable) downloads and runs nothing: the
// package manager owns its files, so the check only says that a newer
// version exists.
//
// Usage: RunUpdateCheck(dm, ini, {.mode = 2}); the outcome says what
// happened, the work record says it to the user. User-interface thread only.

#include <QString>

#include <QByteArray>

#include <functional>
#include <optional>

namespace qx {

class DataModule;
class IniFile;

inline const char* const kUpdateUrlKey = "updateurl"; // section `base` of the ini file
// One more public key (raw Ed25519, Base64) besides the built-in one.
inline const char* const kUpdateKeyKey = "updatekey"; // section `base` of the ini file
// The public half of the release key (raw Ed25519, Base64). Its private half
// never enters the repository: the release owner keeps it.
inline const char* const kUpdateReleaseKey = "r4wOZ/egTOCCwm+hmnErO71qx2m/PsyU4tqVBkmMwRo=";
// The file an installation puts beside the executable.
inline const char* const kInstalledMarker = "installed-copy";

struct UpdateDescription {
    QString productVer;
    QString updaterVer;
    QString updaterSize; // commas removed
    QString updaterUrl;
    QString updaterSha256; // hex, lower case
    QString updaterSig; // Base64 of the Ed25519 signature

    // All four values the check cannot do without.
    bool complete() const;
};

// The values of a description file, each trimmed ("" when missing).
UpdateDescription ReadUpdateDescription(const QString& text);

// The bytes the signature covers, one "key=value" line each:
//   quorvix-update-1 / name=<companion file name> / version=<updater_ver> /
//   size=<updater_size> / sha256=<updater_sha256, lower case> / product=<product_ver>
QByteArray UpdateSignedText(const UpdateDescription& d);

enum class UpdateSignature {
    Good, // signed by the release key or the added key
    Missing, // no updater_sig
    Bad, // not a signature of this text by either key
};
// `extraKey`: the ini's added key ("" for none; a value that is no key is ignored).
UpdateSignature CheckUpdateSignature(const UpdateDescription& d, const QString& extraKey);

// Whether this copy was installed (the marker beside the executable).
bool IsInstalledCopy();

// The description file's address under `serviceAddress`.
QString UpdateDescriptionUrl(const QString& serviceAddress);

// True for an address the update check accepts: https:// with a host.
bool IsUpdateServiceAddress(const QString& address);

enum class UpdateOutcome {
    NotConfigured, // no address: nothing checked
    AddressRefused, // the address is not https://
    NoService, // no answer, or a value missing
    SignatureRefused, // unsigned or not signed by a known key: nothing changed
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
    // An installed copy only reports; nothing: IsInstalledCopy().
    std::optional<bool> installedCopy;
};

UpdateOutcome RunUpdateCheck(DataModule& dm, IniFile& ini, const UpdateOptions& options);

} // namespace qx
