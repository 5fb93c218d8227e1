// Points libuiohook at another X display (or at none) for as long as it lives.
// XOpenDisplay reads DISPLAY at each call, and the worker thread opens its
// displays inside hook_run, so only change it while no worker runs.
#pragma once

#include <optional>
#include <string>

namespace real_uiohook {

class DisplayOverride {
 public:
  // std::nullopt unsets DISPLAY.
  explicit DisplayOverride(const std::optional<std::string> &display);
  DisplayOverride(const DisplayOverride &) = delete;
  DisplayOverride &operator=(const DisplayOverride &) = delete;
  ~DisplayOverride();

 private:
  std::optional<std::string> saved_;
};

// A display name no X server answers to on this machine.
std::string unserved_display();
// The Xvfb the test script started without the RECORD extension.
std::string display_without_record();

}  // namespace real_uiohook
