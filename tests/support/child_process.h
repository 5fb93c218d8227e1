// Runs a program as a child with pipes on its standard output and error, and
// lets a test wait for its lines and its end with time limits.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace halvo_test {

class ChildProcess {
 public:
  using Seconds = std::chrono::duration<double>;

  // argv[0] is the program's path; env entries are added to (or replace
  // entries of) this process's environment.
  ChildProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it is still running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void signal(int number) const;

  // Waits until standard error holds a line containing `text`; false on timeout
  // or when the child ended first.
  bool waitForErrorLine(const std::string& text, Seconds timeout) { return waitForErrorLines(text, 1, timeout); }
  // Waits until `count` lines of standard error contain `text`.
  bool waitForErrorLines(const std::string& text, std::size_t count, Seconds timeout);
  std::size_t errorLinesContaining(const std::string& text) const;
  // Waits for the end; false on timeout (the child keeps running).
  bool waitForExit(Seconds timeout);

  bool exited() const { return exited_; }
  // Exit status when it exited normally, -1 otherwise.
  int exitStatus() const { return exitStatus_; }
  // Signal number when a signal ended it, 0 otherwise.
  int terminatingSignal() const { return terminatingSignal_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  std::vector<std::string> errLines() const;
  std::vector<std::string> outLines() const;
  // Seconds since the child started at which each stderr line was complete.
  const std::vector<double>& errLineTimes() const { return errLineTimes_; }
  // The same moment on the system's monotonic clock (CLOCK_MONOTONIC seconds),
  // which other processes can stamp too.
  double errLineMonotonic(std::size_t line) const;
  double secondsSinceStart() const;

 private:
  // Reads what is available, waiting at most `wait`; returns false once both pipes closed.
  bool pump(Seconds wait);
  void reap(bool block);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
  int terminatingSignal_ = 0;
  std::string out_;
  std::string err_;
  std::vector<double> errLineTimes_;
  std::chrono::steady_clock::time_point started_;
};

// Splits text into lines without their newlines; a last line without a newline counts.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace halvo_test
