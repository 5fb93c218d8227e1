// The journal: one JSON object per line, appended with a single write() on an
// O_APPEND descriptor so a line is whole even if the program ends in _Exit.
#pragma once

#include "json_line.h"

#include <atomic>
#include <string>

namespace halvo_sim::detail {

class Journal {
 public:
  Journal();
  // Closes any previous file; an empty path leaves the journal off.
  bool open(const std::string& path);
  void close();
  bool enabled() const { return fd_.load() >= 0; }
  // A line that already holds "t" and "event".
  JsonLine event(const char* name) const;
  void write(const JsonLine& line) const;
  double seconds() const;

 private:
  std::atomic<int> fd_{-1};
  long long start_ns_;
};

}  // namespace halvo_sim::detail
