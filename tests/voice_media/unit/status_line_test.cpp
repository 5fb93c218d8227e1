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

// A descriptor that takes at most `takes` bytes a call, like a socket with
// little room or a write cut short by a signal.
std::string taken;
std::size_t takes = 0;
ssize_t shortWrite(int, const void* bytes, std::size_t size) {
  const std::size_t now = size < takes ? size : takes;
  taken.append(static_cast<const char*>(bytes), now);
  return static_cast<ssize_t>(now);
}

class ShortWrites : public testing::TestWithParam<std::size_t> {};

TEST_P(ShortWrites, EachGoesOnWhereTheLastStopped) {
  const std::string line = prefix + "aggregate-not-ready\n";
  taken.clear();
  takes = GetParam();
  voice_media::writeWhole(STDERR_FILENO, line.data(), line.size(), shortWrite);
  EXPECT_EQ(taken, line) << takes << " bytes a call";
}

INSTANTIATE_TEST_SUITE_P(StatusLine, ShortWrites, testing::Values(1, 7, 40, 1024));

}  // namespace
