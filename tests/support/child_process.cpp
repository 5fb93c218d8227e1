/*
 * Runs a program with its standard output and error on pipes, so a test can wait for its lines,
 * its exit or a signal's effect. The constructor spawns it; after that, output is collected only
 * while one of the wait functions calls pump. Reaping is separate from reading, because a pipe can
 * close before or after the child ends. Once the child is reaped, exited_ keeps the class from
 * signalling or waiting on that process id again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace halvo_test {

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b", and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Applied after the inherited variables, so a name given by the caller replaces the inherited
  // value.
  for (auto& [name, value] : env) environment[name] = value;
  std::vector<std::string> envText;
  for (auto& [name, value] : environment) envText.push_back(name + "=" + value);
  // Pointers are taken only once envText is complete, since a growing vector may move its strings.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& text : argv) args.push_back(text.data());
  args.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; it keeps only the copies made by
  // dup2 as its descriptors 1 and 2.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal actions, whatever the test runner set.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // A spawned child inherits the blocked signals of the calling thread, so an empty mask is set to
  // let SIGTERM and the others reach it.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  started_ = std::chrono::steady_clock::now();
  // posix_spawn does not search PATH, so argv must begin with a usable path to the program.
  const int error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up its write ends, or the pipes would never report end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (error != 0) {
    // The destructor does not run when the constructor throws, so the read ends are closed here.
    close(outFd_);
    close(errFd_);
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void ChildProcess::signal(int number) const {
  // A reaped process id may be reused by the system, so it is no longer signalled.
  if (!exited_) kill(pid_, number);
}

double ChildProcess::secondsSinceStart() const {
  return Seconds(std::chrono::steady_clock::now() - started_).count();
}

// Waits once for output and reads at most one buffer from each ready pipe. False means both
// streams have closed; a timeout still gives true, so callers keep their own deadline.
bool ChildProcess::pump(Seconds wait) {
  pollfd fds[2];
  int count = 0;
  if (outFd_ >= 0) fds[count++] = pollfd{outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[count++] = pollfd{errFd_, POLLIN, 0};
  if (count == 0) return false;
  const int ready = poll(fds, count, static_cast<int>(wait.count() * 1000));
  if (ready <= 0) return true;
  for (int index = 0; index < count; ++index) {
    if ((fds[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
    const bool isErr = fds[index].fd == errFd_;
    if (got <= 0) {
      // A closed stream becomes -1, which leaves it out of later polls and the destructor.
      close(fds[index].fd);
      (isErr ? errFd_ : outFd_) = -1;
      continue;
    }
    if (isErr) {
      // Lines are stamped when read, not when written, so lines arriving in one chunk get almost
      // the same time. There is one entry per newline, matching the indexes of errLines.
      for (ssize_t at = 0; at < got; ++at)
        if (buffer[at] == '\n') errLineTimes_.push_back(secondsSinceStart());
      err_.append(buffer, static_cast<size_t>(got));
    } else {
      out_.append(buffer, static_cast<size_t>(got));
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

void ChildProcess::reap(bool block) {
  if (exited_) return;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  // With WNOHANG, waitpid gives 0 while the child is still running, and nothing is recorded.
  if (done != pid_) return;
  exited_ = true;
  if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) terminatingSignal_ = WTERMSIG(status);
}

std::size_t ChildProcess::errorLinesContaining(const std::string& text) const {
  std::size_t count = 0;
  for (const std::string& line : errLines())
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

bool ChildProcess::waitForErrorLines(const std::string& text, std::size_t count, Seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (errorLinesContaining(text) >= count) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Seconds(0)) return false;
    // Short slices bring the loop back to check the text and the deadline.
    if (!pump(std::min<Seconds>(left, Seconds(0.05)))) {
      reap(true);
      // Both streams are closed, so no further line can arrive and this count is final.
      return errorLinesContaining(text) >= count;
    }
  }
}

bool ChildProcess::waitForExit(Seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Seconds(0)) return false;
    // Pipes may outlive the child (an inherited descriptor), so reap as we go.
    if (!pump(std::min<Seconds>(left, Seconds(0.02)))) {
      reap(true);
    } else {
      reap(false);
    }
  }
  // Whatever the child wrote last is in the pipes; don't wait on a grandchild
  // that may have inherited them.
  const auto drainUntil = std::chrono::steady_clock::now() + Seconds(0.5);
  // Stops when both pipes close or half a second has passed, whichever comes first.
  while (std::chrono::steady_clock::now() < drainUntil && pump(Seconds(0.02))) {
  }
  return true;
}

double ChildProcess::errLineMonotonic(std::size_t line) const {
  // steady_clock is CLOCK_MONOTONIC with libstdc++, the clock the simulated machine stamps.
  return Seconds(started_.time_since_epoch()).count() + errLineTimes_.at(line);
}

std::vector<std::string> ChildProcess::errLines() const { return splitLines(err_); }
std::vector<std::string> ChildProcess::outLines() const { return splitLines(out_); }

}  // namespace halvo_test
