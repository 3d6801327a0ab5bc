#pragma once

// The program does its work on the user-interface thread. Long loops and waits
// call these so that the window (or the headless runner's signal handling)
// stays live. Outside an event loop they do nothing but wait.

#include <atomic>

namespace qx {

// Process-wide stop request. Every operation clears it when it begins and sets
// it when it ends; stages test it between steps. Setting it only flips a flag,
// so it is safe from re-entrant message handlers and from signal handlers.
std::atomic<bool>& StopRequest();
inline bool StopRequested()
{
    return StopRequest().load(std::memory_order_relaxed);
}

// Processes pending events of the current thread's event loop, if the calling
// thread is the application's main thread and an application object exists.
void PumpMessages();

// Waits `ms` milliseconds while pumping messages, sleeping 1 ms between checks;
// returns early (false) as soon as a stop has been requested, true otherwise.
bool WaitPumping(int ms);

// The milliseconds of a delay set in seconds, for WaitPumping. Worked out in
// 64 bits and clamped to 0 … INT_MAX (about 24 days): the settings are plain
// integers a user or an imported rule can make as large as they like.
int SecondsToMs(long long seconds);

} // namespace qx
