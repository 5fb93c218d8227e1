/*
 * Redirects descriptor 2 to a temporary file and restores it on destruction.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace real_uiohook {

StderrCapture::StderrCapture() {
  char path[] = "/tmp/real-uiohook-stderr-XXXXXX";
  file_ = mkstemp(path);
  if (file_ < 0) {
    throw std::runtime_error("no temporary file for standard error");
  }
  // The open descriptor keeps the file alive, so nothing is left in /tmp.
  unlink(path);
  // Flushed first, so text buffered earlier goes to the old target.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;) {
    // pread leaves the file offset alone, which descriptor 2 shares for its writes.
    const ssize_t got = pread(file_, buffer, sizeof buffer, offset);
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}

}  // namespace real_uiohook
