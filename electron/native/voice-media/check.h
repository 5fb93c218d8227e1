#pragma once

#include <MacTypes.h>

namespace voice_media {

// Every Core Audio status goes through here: nonzero throws a runtime error
// whose text is the status in signed decimal.
void check(OSStatus status);

}  // namespace voice_media
