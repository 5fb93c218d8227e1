#pragma once

namespace voice_media {

// --probe: prints what would be ducked and the default output's transport
// type on standard output. Throws the check error of the first failing read,
// or "probe-output-failed" when its lines cannot all be written.
void runProbe();

}  // namespace voice_media
