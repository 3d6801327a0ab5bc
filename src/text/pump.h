#pragma once

// The program does its work on the user-interface thread. Long loops call
// these so that the window (or the headless runner's signal handling) stays
// live. Outside an event loop they do nothing. The stop request and the waits
// that end on it belong to the process-wide state (core/processwide.h).

namespace qx {

// Processes pending events of the current thread's event loop, if the calling
// thread is the application's main thread and an application object exists.
void PumpMessages();

// The milliseconds of a delay set in seconds, for WaitPumping. Worked out in
// 64 bits and clamped to 0 … INT_MAX (about 24 days): the settings are plain
// integers a user or an imported rule can make as large as they like.
int SecondsToMs(long long seconds);

} // namespace qx
