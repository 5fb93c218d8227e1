// Redirects file descriptor 2 to a temporary file for its lifetime, so a test
// sees exactly the bytes written to standard error.
#pragma once

#include <string>

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  int saved_;
  int file_;
};
