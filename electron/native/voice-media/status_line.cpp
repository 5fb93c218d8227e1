#include "status_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace voice_media {

void printStatusLine(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
  // A reason too long for the buffer still ends its line.
  if (static_cast<size_t>(length) >= sizeof line) line[size - 1] = '\n';
  writeWhole(STDERR_FILENO, line, size, write);
}

void writeWhole(int fd, const char* bytes, std::size_t size, WriteCall call) {
  // A pipe takes a short line whole; a slow terminal, a socket or a signal
  // can cut a write short, and the host must still read the line once.
  while (size > 0) {
    const ssize_t written = call(fd, bytes, size);
    // A stop signal can land in the write before a byte went out.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace voice_media
