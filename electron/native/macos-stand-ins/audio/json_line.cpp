/*
 * Builds one JSON object as text: the methods that add a member append to a shared string body,
 * which the header's line() and object() wrap in braces. Each reaches key() first, which places
 * the separating comma, and then adds the value. Nothing checks for repeated names.
 */
#include "json_line.h"

#include <cmath>
#include <cstdio>

namespace halvo_sim {

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative, and the test
  // below 0x20 would then escape them; this way they pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string json_number(double value) {
  // JSON has no NaN or infinity; null keeps the line parseable.
  if (!std::isfinite(value)) return "null";
  char text[40];
  // 15 digits: exact for levels, microseconds for the system clock's seconds.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

void JsonLine::key(const char* name) {
  // An empty body means no member yet, so the first gets no comma.
  if (!body_.empty()) body_ += ',';
  body_ += json_quoted(name);
  body_ += ':';
}

JsonLine& JsonLine::field(const char* name, const std::string& value) {
  key(name);
  body_ += json_quoted(value);
  return *this;
}

// Without this overload a string literal would convert to bool and print as true. The pointer must
// not be null.
JsonLine& JsonLine::field(const char* name, const char* value) { return field(name, std::string(value)); }

JsonLine& JsonLine::field(const char* name, double value) {
  key(name);
  body_ += json_number(value);
  return *this;
}

JsonLine& JsonLine::field(const char* name, long long value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::field(const char* name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::null_field(const char* name) {
  key(name);
  body_ += "null";
  return *this;
}

JsonLine& JsonLine::raw_field(const char* name, const std::string& json) {
  key(name);
  body_ += json;
  return *this;
}

JsonLine& JsonLine::numbers(const char* name, const std::vector<UInt32>& values) {
  key(name);
  body_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) body_ += ',';
    body_ += std::to_string(values[i]);
  }
  body_ += ']';
  return *this;
}

}  // namespace halvo_sim
