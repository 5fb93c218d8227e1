/*
 * Turns a 32-bit code into readable text and back; the two directions are not symmetrical, since
 * the decimal fallback is not parsed back into its number.
 */
#include "four_char_code.h"

namespace halvo_sim {

std::string four_char_text(UInt32 code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(code);
    text[i] = c;
  }
  return text;
}

std::optional<UInt32> four_char_code(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  UInt32 code = 0;
  for (char c : text) code = (code << 8) | static_cast<unsigned char>(c);
  return code;
}

}  // namespace halvo_sim
