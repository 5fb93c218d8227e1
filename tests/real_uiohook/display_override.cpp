/*
 * Swaps the DISPLAY environment variable for a scope and supplies display names that make a start
 * fail. The constructor saves the old value before changing it and the destructor puts it back, so
 * nested overrides unwind correctly.
 */
#include "display_override.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace real_uiohook {

DisplayOverride::DisplayOverride(const std::optional<std::string> &display) {
  // Copied before setenv can invalidate the pointer; an unset DISPLAY leaves saved_ empty, and the
  // destructor then unsets it again.
  if (const char *current = std::getenv("DISPLAY")) {
    saved_ = current;
  }
  if (display) {
    setenv("DISPLAY", display->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

DisplayOverride::~DisplayOverride() {
  if (saved_) {
    setenv("DISPLAY", saved_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

std::string unserved_display() {
  // A local display is a socket in /tmp/.X11-unix, and a server holds its lock file.
  for (int number = 4000; number < 4100; ++number) {
    const std::string name = std::to_string(number);
    // Either file marks the number as taken: with X4000 present, the result is ":4001".
    if (access(("/tmp/.X11-unix/X" + name).c_str(), F_OK) != 0 && access(("/tmp/.X" + name + "-lock").c_str(), F_OK) != 0) {
      return ":" + name;
    }
  }
  throw std::runtime_error("every display from :4000 to :4099 is taken");
}

std::string display_without_record() {
  const char *display = std::getenv("HALVO_DISPLAY_WITHOUT_RECORD");
  if (display == nullptr || *display == '\0') {
    throw std::runtime_error(
        "HALVO_DISPLAY_WITHOUT_RECORD names no X server: run this suite through scripts/test-real-uiohook.sh");
  }
  return display;
}

}  // namespace real_uiohook
