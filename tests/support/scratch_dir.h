// A private folder for one test, removed with everything in it afterwards.
#pragma once

#include <ctime>
#include <string>

namespace halvo_test {

class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);

// Sets a file's modification time to `secondsFromNow` (negative: in the past),
// creating the file when missing.
void touchFile(const std::string& path, double secondsFromNow = 0);

// Sets a file's modification time to the given whole second and nanoseconds.
void setModificationTime(const std::string& path, std::time_t seconds, long nanoseconds);

}  // namespace halvo_test
