/*
 * Points descriptor 2 at an unnamed temporary file while the object lives, keeps a duplicate of
 * the old descriptor to restore, and reads the file back on demand.
 */
#include "stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

StderrCapture::StderrCapture() {
  char path[] = "/tmp/hook-worker-stderr-XXXXXX";
  file_ = mkstemp(path);
  if (file_ < 0) {
    throw std::runtime_error("mkstemp");
  }
  unlink(path);
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  close(file_);
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string out;
  char buffer[4096];
  for (off_t at = 0;;) {
    // Reading with pread leaves the shared file offset alone, so later writes still append.
    const ssize_t n = pread(file_, buffer, sizeof buffer, at);
    if (n <= 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}
