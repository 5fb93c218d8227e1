// A call that never returns shows up as a hang, not as a failed check: this
// thread notices a call running past its bound, prints what a failure prints
// (seed, invariant, schedule, replay command) and aborts. A crash (abort,
// segmentation fault, bus error) prints the same, as `no-crash`.
#pragma once

#include <chrono>
#include <string>

namespace watchdog {

// Starts the watching thread. When a call hangs it prints `seed_tag` and the
// call's name on one line, then `report`. Set again for every seed.
void start();
void set_report(const std::string &seed_tag, const std::string &report);

// Watches the calls made while it lives. Nested ones (from the run loop a
// waiting stop serves) count under the outermost.
class Watched {
 public:
  Watched(const std::string &call, std::chrono::seconds limit);
  ~Watched();
  Watched(const Watched &) = delete;
  Watched &operator=(const Watched &) = delete;

 private:
  bool outermost_;
};

}  // namespace watchdog
