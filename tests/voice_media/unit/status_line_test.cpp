#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// A descriptor scripted call by call: each entry fails with that errno (a
// negative entry) or takes that many bytes; past the script it takes all.
std::vector<int> script;
std::size_t scriptCalls = 0;
ssize_t scriptedWrite(int, const void* bytes, std::size_t size) {
  const std::size_t call = scriptCalls++;
  const int step = call < script.size() ? script[call] : static_cast<int>(size);
  if (step < 0) {
    errno = -step;
    return -1;
  }
  const std::size_t now = std::min(size, static_cast<std::size_t>(step));
  taken.append(static_cast<const char*>(bytes), now);
  return static_cast<ssize_t>(now);
}

struct Interruption {
  const char* name;
  std::vector<int> script;
  bool whole;  // the line arrives whole; otherwise writing stops at the failure
};

class Interrupted : public testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, GoesOnAfterASignalAndStopsAtAnyOtherFailure) {
  const std::string line = prefix + "aggregate-not-ready\n";
  taken.clear();
  script = GetParam().script;
  scriptCalls = 0;
  voice_media::writeWhole(STDERR_FILENO, line.data(), line.size(), scriptedWrite);
  if (GetParam().whole) {
    EXPECT_EQ(taken, line);
  } else {
    EXPECT_EQ(taken, line.substr(0, taken.size())) << "what went out is the line's start";
    EXPECT_LT(taken.size(), line.size());
    EXPECT_LE(scriptCalls, script.size()) << "no call after the failure";
  }
}

INSTANTIATE_TEST_SUITE_P(
    StatusLine, Interrupted,
    testing::Values(Interruption{"BeforeAnyByte", {-EINTR}, true},
                    Interruption{"SeveralTimes", {-EINTR, -EINTR, -EINTR}, true},
                    Interruption{"MidLine", {10, -EINTR, 5, -EINTR}, true},
                    Interruption{"ThenAFullDescriptor", {-EINTR, 4, -EAGAIN}, false},
                    Interruption{"ClosedReader", {-EPIPE}, false}, Interruption{"NothingTaken", {3, 0}, false}),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

void ignoreSignal(int) {}

// The real call: a write blocked on a full pipe and interrupted by a signal
// whose handler does not restart it, as a stop signal may, still delivers the
// line once the reader drains the pipe.
TEST(StatusLineSignal, AWriteInterruptedOnAFullPipeGoesOn) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int flags = fcntl(ends[1], F_GETFL);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, flags | O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t written = write(ends[1], filler.data(), filler.size());
    if (written <= 0) break;
    filled += static_cast<std::size_t>(written);
  }
  // Room for less than the line: a write of it must wait, and take nothing.
  for (;;) {
    if (write(ends[1], "f", 1) != 1) break;
    ++filled;
  }
  ASSERT_EQ(fcntl(ends[1], F_SETFL, flags), 0);

  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked write returns EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  const std::string line = prefix + "aggregate-not-ready\n";
  const pthread_t writer = pthread_self();
  std::atomic<bool> done{false};
  std::string read;
  std::thread reader([&] {
    // Signals while the write waits, then the pipe drained.
    for (int signal = 0; signal < 10; ++signal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pthread_kill(writer, SIGUSR1);
    }
    char chunk[4096];
    while (read.size() < filled + line.size()) {
      const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
      if (got <= 0) break;
      read.append(chunk, static_cast<std::size_t>(got));
    }
    done = true;
  });
  voice_media::writeWhole(ends[1], line.data(), line.size(), write);
  close(ends[1]);
  reader.join();
  sigaction(SIGUSR1, &saved, nullptr);
  close(ends[0]);
  EXPECT_TRUE(done.load());
  ASSERT_GE(read.size(), filled);
  EXPECT_EQ(read.substr(filled), line);
}

}  // namespace
