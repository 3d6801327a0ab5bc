#pragma once

// Sends a signal to a test's child process. QProcess::processId() is 0 when
// the child never started or has already been reaped, and kill(0, …) would
// signal the whole process group: the test runner and every test beside it.

#include <QProcess>

#include <signal.h>

namespace qx::test {

inline bool SignalProcess(const QProcess& process, int signal)
{
    const auto pid = static_cast<pid_t>(process.processId());
    return pid > 0 && ::kill(pid, signal) == 0;
}

} // namespace qx::test
