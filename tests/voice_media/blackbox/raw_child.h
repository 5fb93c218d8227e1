// A helper started on streams the test holds itself, with the signal actions
// the test chooses inherited: what ChildProcess's own pipes, which it always
// drains, and its default actions would hide.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace blackbox {

class RawChild {
 public:
  // The child inherits this process's environment and `ignored` as ignored;
  // SIGTERM and SIGINT otherwise start at their default action.
  RawChild(std::vector<std::string> argv, int out, int err, const std::vector<int>& ignored = {}) {
    std::vector<char*> args;
    for (std::string& text : argv) args.push_back(text.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT})
      if (std::find(ignored.begin(), ignored.end(), signal) == ignored.end()) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // An ignored action survives exec; ours is put back at once.
    std::vector<struct sigaction> saved(ignored.size());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &ignore, &saved[i]);
    spawnError_ = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    for (std::size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &saved[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  RawChild(const RawChild&) = delete;
  RawChild& operator=(const RawChild&) = delete;
  ~RawChild() {
    if (spawnError_ == 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }

  bool started() const { return spawnError_ == 0; }
  pid_t pid() const { return pid_; }

  bool waitForExit(std::chrono::duration<double> timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
      const pid_t done = waitpid(pid_, &status_, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) ended_ = true;
      if (ended_ || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_;
  }
  int exitStatus() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  int terminatingSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

  // True once the child's main thread waits inside write() on `fd` (x86-64).
  bool blockedWriting(int fd) const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number, first;
    file >> number >> first;
    std::ostringstream expected;
    expected << "0x" << std::hex << fd;
    return number == "1" && first == expected.str();
  }
  bool waitUntilBlockedWriting(int fd, std::chrono::duration<double> timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (blockedWriting(fd)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int spawnError_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// A pipe whose buffer is full, so the next write to it blocks until the test
// reads: a host that is slow to read. The write end stays blocking.
struct FullPipe {
  int read = -1;
  int write = -1;

  FullPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read = ends[0];
    write = ends[1];
    const int flags = fcntl(write, F_GETFL);
    fcntl(write, F_SETFL, flags | O_NONBLOCK);
    const std::string page(4096, '.');
    while (::write(write, page.data(), page.size()) > 0) {
    }
    while (::write(write, ".", 1) > 0) {
    }
    fcntl(write, F_SETFL, flags);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
  ~FullPipe() {
    if (read >= 0) close(read);
    closeWriteEnd();
  }
  void closeWriteEnd() {
    if (write >= 0) close(write);
    write = -1;
  }
  // Everything the pipe holds beyond the filler.
  std::string drainedBeyondFiller() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(read, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    const auto end = text.find_first_not_of('.');
    return end == std::string::npos ? "" : text.substr(end);
  }
};

}  // namespace blackbox
