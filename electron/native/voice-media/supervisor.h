#pragma once

namespace voice_media {

// Normal mode: ducks the playing browsers for as long as the heartbeat stays
// fresh, rebuilding on a change of browsers, output device or sample rate.
// Returns after browser audio is restored; throws after tearing down.
void superviseDucking(const char* heartbeatPath);

}  // namespace voice_media
