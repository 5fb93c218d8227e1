// Standard error of this process, diverted into a temporary file for as long
// as the capture lives, to see what libuiohook's messages left there.
#pragma once

#include <string>

namespace real_uiohook {

class StderrCapture {
 public:
  StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;
  ~StderrCapture();
  // What was written so far.
  std::string text() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace real_uiohook
