#include "journal.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace halvo_sim::detail {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

Journal::Journal() : start_ns_(monotonic_ns()) {}

bool Journal::open(const std::string& path) {
  close();
  if (path.empty()) return true;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  fd_.store(fd);
  return true;
}

void Journal::close() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

double Journal::seconds() const { return static_cast<double>(monotonic_ns() - start_ns_) / 1e9; }

JsonLine Journal::event(const char* name) const {
  JsonLine line;
  line.field("t", seconds());
  // The system-wide clock, so a test can order our lines against the
  // program's output lines it timed itself.
  line.field("mono", static_cast<double>(monotonic_ns()) / 1e9);
  line.field("event", name);
  return line;
}

void Journal::write(const JsonLine& line) const {
  const int fd = fd_.load();
  if (fd < 0) return;
  const std::string text = line.line();
  // One write per line: a reader never sees half a line from us.
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
}

}  // namespace halvo_sim::detail
