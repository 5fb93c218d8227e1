/*
 * Turns a failing status into an exception: -50 throws with text "-50".
 */
#include "check.h"

#include <stdexcept>
#include <string>

namespace voice_media {

void check(OSStatus status) {
  if (status != 0) throw std::runtime_error(std::to_string(status));
}

}  // namespace voice_media
