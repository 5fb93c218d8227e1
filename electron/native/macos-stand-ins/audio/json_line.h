// Builds one JSON object on one line without Foundation, so the IO and journal
// threads (which GNUstep does not know) can write journal lines.
#pragma once

#include <MacTypes.h>

#include <string>
#include <vector>

namespace halvo_sim {

class JsonLine {
 public:
  JsonLine& field(const char* key, const std::string& value);
  JsonLine& field(const char* key, const char* value);
  JsonLine& field(const char* key, double value);
  JsonLine& field(const char* key, long long value);
  JsonLine& field(const char* key, unsigned value) { return field(key, static_cast<long long>(value)); }
  JsonLine& field(const char* key, int value) { return field(key, static_cast<long long>(value)); }
  JsonLine& field(const char* key, bool value);
  JsonLine& null_field(const char* key);
  // `json` must already be valid JSON (an object, array or literal).
  JsonLine& raw_field(const char* key, const std::string& json);
  JsonLine& numbers(const char* key, const std::vector<UInt32>& values);
  // The finished object followed by a newline.
  std::string line() const { return "{" + body_ + "}\n"; }
  std::string object() const { return "{" + body_ + "}"; }

 private:
  void key(const char* name);
  std::string body_;
};

std::string json_quoted(const std::string& text);
std::string json_number(double value);

}  // namespace halvo_sim
