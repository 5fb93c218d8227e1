// The ledger of objects the machine's property reads hand to their caller,
// who owns them and must release each once.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "simulated_audio_machine.h"

#include <string>

namespace halvo_sim::detail {

struct TapObject;

// A fresh string the caller owns, counted until it is deallocated.
CFStringRef hand_out_string(const std::string& text);
// A retained CATapDescription equal in content to the one `tap` was made
// from, counted until it is deallocated.
void* hand_out_description(const TapObject& tap);
// Whether `object` is a CATapDescription.
bool is_tap_description(const void* object);

HandedOut handed_out_counts();

}  // namespace halvo_sim::detail
