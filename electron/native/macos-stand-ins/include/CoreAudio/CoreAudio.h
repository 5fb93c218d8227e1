// Umbrella, as on macOS: the tapping headers are deliberately not included.
#pragma once
#include <CoreAudioTypes/CoreAudioTypes.h>
#include <CoreAudio/AudioHardware.h>
