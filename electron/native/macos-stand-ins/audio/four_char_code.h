// Four-character codes as the journal and the machine description spell them.
#pragma once

#include <MacTypes.h>

#include <optional>
#include <string>

namespace halvo_sim {

// "prs#" for a code of four printable characters, else the decimal number.
std::string four_char_text(UInt32 code);
// Four characters packed big-endian, first character in the top byte.
std::optional<UInt32> four_char_code(const std::string& text);

}  // namespace halvo_sim
