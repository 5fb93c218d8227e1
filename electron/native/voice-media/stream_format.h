// The stream formats the render callback can take.
#pragma once

#include <CoreAudio/CoreAudio.h>

namespace voice_media {

// Interleaved 32-bit float linear PCM, mono or stereo, 4 bytes a sample.
bool isSupportedTapFormat(const AudioStreamBasicDescription& tap);

// The aggregate's output must carry exactly the tap's samples: same flags word,
// width, channels, frame size and rate (a NaN rate never matches).
bool matchesTapFormat(const AudioStreamBasicDescription& aggregate, const AudioStreamBasicDescription& tap);

}  // namespace voice_media
