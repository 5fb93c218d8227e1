#include "process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::size_t entries(const char *folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) {
    ++count;
  }
  return count;
}

std::size_t anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Anonymous pages only: library code paged in from disk is not a leak.
    if (line.rfind("RssAnon:", 0) == 0) {
      return std::stoul(line.substr(8));
    }
  }
  return 0;
}

}  // namespace

ProcessFigures read_process_figures() {
  // Read the folders before the file, whose stream would be counted among them.
  const std::size_t threads = entries("/proc/self/task");
  const std::size_t files = entries("/proc/self/fd");
  return ProcessFigures{anonymous_kib(), threads, files};
}
