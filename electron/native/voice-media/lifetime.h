// How long the helper lives: the stop signals and the heartbeat file.
#pragma once

namespace voice_media {

// SIGTERM and SIGINT handler: sets the stop flag, nothing else.
void stop(int signal);

// Installs stop for SIGTERM, then SIGINT.
void installStopSignals();

// True while no stop signal has arrived and the heartbeat file exists and its
// modification time is less than 6 whole seconds behind the clock.
bool alive(const char* heartbeatPath);

// Body of the watchdog thread: polls alive every 250 ms; once it fails, waits
// 1 s and ends the process whatever the main thread is doing, with status 0,
// or 1 once an error has been reported.
[[noreturn]] void watchdog(const char* heartbeatPath);

// Called by the error report before its line: from then on the watchdog too
// ends the process with status 1.
void settleOnErrorStatus();

// Starts the watchdog detached. Throws std::system_error
// ("thread constructor failed: …") when the thread cannot be created.
void startWatchdog(const char* heartbeatPath);

}  // namespace voice_media
