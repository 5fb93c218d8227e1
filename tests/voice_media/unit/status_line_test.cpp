#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scratch_dir.h"
#include "status_line.h"

namespace {

// What printStatusLine writes to standard error, caught in a file.
template <typename Print>
std::string capturedError(Print print) {
  halvo_test::ScratchDir dir;
  const std::string path = dir.file("stderr");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  print();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  return halvo_test::readFile(path);
}

const std::string prefix = "[voice-media] browser-duck-unavailable: ";
constexpr std::size_t lineBuffer = 1024;

struct Reason {
  const char* name;
  std::size_t length;
};

class StatusLine : public testing::TestWithParam<Reason> {};

// The host reads lines: even a reason longer than the line's buffer ends in a
// newline, in one line.
TEST_P(StatusLine, EveryLineEndsWithItsNewline) {
  const std::string reason(GetParam().length, 'x');
  const std::string written = capturedError(
      [&] { voice_media::printStatusLine("[voice-media] browser-duck-unavailable: %s\n", reason.c_str()); });
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line";
  EXPECT_EQ(written.rfind(prefix + "x", 0), 0u);
  // What fits is written whole; what does not is cut to the buffer, newline last.
  const std::size_t whole = prefix.size() + GetParam().length + 1;
  EXPECT_EQ(written.size(), whole < lineBuffer ? whole : lineBuffer - 1);
}

INSTANTIATE_TEST_SUITE_P(Reasons, StatusLine,
                         testing::Values(Reason{"Short", 20}, Reason{"FillsTheBuffer", lineBuffer - 42},
                                         Reason{"OneTooLong", lineBuffer - 41}, Reason{"FarTooLong", 5000}),
                         [](const testing::TestParamInfo<Reason>& info) { return std::string(info.param.name); });

}  // namespace
