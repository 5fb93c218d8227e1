/*
 * Gives a test its own folder on disk and the file operations to fill it. The constructor creates
 * the folder and the destructor deletes it with its contents, so paths built from it are good only
 * while the object lives. A failed creation or time stamp throws, whereas reading and cleanup
 * report no errors.
 */
#include "scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvo_test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "halvo-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& contents) {
  // Written next to the target and renamed, so a reader never sees half a file.
  const std::string temporary = path + ".writing";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  std::filesystem::rename(temporary, path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A missing file gives an empty string, just like an empty one.
  text << in.rdbuf();
  return text.str();
}

void setModificationTime(const std::string& path, std::time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed on " + path);
}

void touchFile(const std::string& path, double secondsFromNow) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  close(fd);
  const double when =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + secondsFromNow;
  // 12.25 splits into 12 s and 250000000 ns; floor also keeps the nanoseconds non-negative for
  // times before the epoch.
  const double whole = std::floor(when);
  setModificationTime(path, static_cast<std::time_t>(whole), static_cast<long>((when - whole) * 1e9));
}

}  // namespace halvo_test
