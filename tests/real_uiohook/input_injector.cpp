/*
 * Runs xdotool as a child process and collects its exit status. The constructor spawns it and
 * returns while it runs; wait blocks until it ends, and an Injection destroyed before that kills
 * and reaps it.
 */
#include "input_injector.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

extern char **environ;

namespace real_uiohook {

Injection::Injection(const std::vector<std::string> &arguments) {
  std::vector<std::string> words{"xdotool"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer into `words`, which must stay unchanged until the spawn.
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("xdotool cannot be started: install it (scripts/install-deps.sh)");
  }
}

Injection::~Injection() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

int Injection::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int inject(const std::vector<std::string> &arguments) {
  Injection injection(arguments);
  return injection.wait();
}

}  // namespace real_uiohook
