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
// or 1 when the error report claimed the status first.
[[noreturn]] void watchdog(const char* heartbeatPath);

// Called by the error report before its line. True: the status is 1 from now
// on, the watchdog's end included. False: the watchdog is ending the process
// with status 0 this moment, and no error line may follow.
bool claimErrorReport();

// For the error report that lost to the watchdog: waits for its end.
[[noreturn]] void awaitWatchdogEnd();

// Starts the watchdog detached. Throws std::system_error
// ("thread constructor failed: …") when the thread cannot be created.
void startWatchdog(const char* heartbeatPath);

}  // namespace voice_media
