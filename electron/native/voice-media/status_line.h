// Status lines go to standard error, each in a single write so lines from
// concurrent writers never interleave.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace voice_media {

// printf-style; the result must end with a newline.
[[gnu::format(printf, 1, 2)]] void printStatusLine(const char* format, ...);

// write(2)'s shape, so a test can stand in for a descriptor that takes less.
using WriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t size);

// Writes the bytes in as many calls as the descriptor needs, each going on
// where the last stopped, and again after a call a signal interrupted (EINTR);
// gives up when a call writes nothing or fails otherwise.
void writeWhole(int fd, const char* bytes, std::size_t size, WriteCall call);

}  // namespace voice_media
