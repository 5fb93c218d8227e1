// Status lines go to standard error, each in a single write so lines from
// concurrent writers never interleave.
#pragma once

namespace voice_media {

// printf-style; the result must end with a newline.
[[gnu::format(printf, 1, 2)]] void printStatusLine(const char* format, ...);

}  // namespace voice_media
