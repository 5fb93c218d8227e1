// Real input from outside the test process: xdotool, a client of the same X
// server, sends it through the XTest extension, so it reaches libuiohook's
// XRecord context as a user's keyboard and mouse would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace real_uiohook {

// xdotool with these arguments, started now; wait() reaps it and gives its exit status.
class Injection {
 public:
  explicit Injection(const std::vector<std::string> &arguments);
  Injection(const Injection &) = delete;
  Injection &operator=(const Injection &) = delete;
  ~Injection();
  int wait();

 private:
  pid_t pid_ = -1;
};

// Runs xdotool to its end; its exit status.
int inject(const std::vector<std::string> &arguments);

// A key press and release the tests never use otherwise: once its release
// arrives, everything injected before it has arrived too (the server keeps order).
constexpr const char *marker_key = "F12";

}  // namespace real_uiohook
