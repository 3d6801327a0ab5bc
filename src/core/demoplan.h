#pragma once

// The demo plan a new user finds in a fresh program folder: its own groups
// ("演示"), a collection rule that reads the small site the build lays out in
// demo/site/, a processing rule that drops advertisements by their title, and
// a publishing rule that posts to the reference interface script in
// demo/target/, which scripts/run serves on 127.0.0.1 at kDemoTargetPort
// (elsewhere the work record says how to serve it). The collection rule's
// address starts with the program folder marker (core/programaddress.h).
// The plan is ticked, so that "开始" (or a headless run) goes straight to it.

#include <QString>

namespace qx {

class DataModule;

// Fixed rather than picked at every start: the rule keeps one address the
// user can read in the editor, and nothing rewrites a rule behind the user's
// back. scripts/run refuses to serve the demo target when the port is taken.
inline constexpr int kDemoTargetPort = 18765;

enum class DemoSeed {
    Seeded,
    NotFresh, // the folder has been used (Quorvix.ini exists) or holds a configuration
    NoDemoSite, // the folder carries no demo site (a folder made by hand, a test's)
    Failed,
};

// Seeds the demo plan into the open configuration of a fresh program folder:
// one that carries demo/site/index.html, has never run (no Quorvix.ini) and
// holds no group, rule or plan. Everything goes in one transaction. The
// demo target's secret is made here, stored in the publishing rule and in
// demo/target/config.php (readable by the user only). `port` is the demo
// target's port on 127.0.0.1.
DemoSeed SeedDemoPlan(DataModule& dm, int port = kDemoTargetPort, QString* error = nullptr);

// SeedDemoPlan at start-up, saying in the work record what it did; a failure
// is a warning only: the program works without its demo.
void SeedDemoOnFirstRun(DataModule& dm);

// The shell command that serves the demo target of `programDir` on `port`.
QString DemoTargetCommand(const QString& programDir, int port);

// When a plan publishes with the demo's publishing rule and nothing listens
// on its port, a hint in the work record with the command that serves the
// target: scripts/run starts it, an installed program leaves it to the user,
// and without it every demo post ends in "访问检查网址无返回值".
void NoteDemoTarget(DataModule& dm);

} // namespace qx
