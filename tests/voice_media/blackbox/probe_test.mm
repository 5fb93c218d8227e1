#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "helper_run.h"
#include "machine_json.h"
#include "scratch_dir.h"

extern char** environ;

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::fault;
using machine_json::faults;
using machine_json::Process;

const std::vector<Process> twoBrowsersAndMusic{
    {97, "com.google.Chrome"}, {120, "com.apple.Safari"}, {130, "com.apple.Music"}};
const std::string builtIn = "output-transport=1651274862";

struct ProbeCase {
  const char* name;
  std::string machine;
  std::vector<std::string> out;
  int status;
  std::string error;  // the text of the error line, empty for none
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, PrintsItsLinesUpToTheFirstFailure) {
  HelperRun run(GetParam().machine);
  auto& child = run.start({"--probe"});
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), GetParam().status);
  EXPECT_EQ(child.outLines(), GetParam().out);
  const std::vector<std::string> errors =
      GetParam().error.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{blackbox::errorLinePrefix + GetParam().error};
  EXPECT_EQ(child.errLines(), errors);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, Probe,
    testing::Values(
        ProbeCase{"TwoBrowsers",
                  machine_json::machine(twoBrowsersAndMusic),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1", builtIn},
                  0,
                  ""},
        ProbeCase{"NoBrowserPlaying",
                  machine_json::machine({{97, "com.google.Chrome", false}, {130, "com.apple.Music"}}),
                  {"eligible-browser-processes=0", builtIn},
                  0,
                  ""},
        ProbeCase{"TransportIsPrintedAsItsDecimalValue",
                  machine_json::machine({machine_json::headphones}, machine_json::headphones.id, {}),
                  {"eligible-browser-processes=0", "output-transport=1970496032"},
                  0,
                  ""},
        ProbeCase{"ProcessListUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", -50, "\"selector\":\"prs#\"")})),
                  {},
                  1,
                  "-50"},
        // The scan reads 'piro' of each process once; the probe's own read is the second.
        ProbeCase{"SecondBrowserGoneBeforeItsOwnRead",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", 0x216F626A,
                                                      "\"object\":120,\"selector\":\"piro\",\"after\":1")})),
                  {"eligible-browser-processes=2", "browser-output-running=1"},
                  1,
                  "560947818"},
        ProbeCase{"DefaultDeviceUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", -50, "\"selector\":\"dOut\"")})),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1"},
                  1,
                  "-50"},
        ProbeCase{"TransportUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", 0x77686F3F,
                                                      "\"selector\":\"tran\"")})),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1"},
                  1,
                  "2003332927"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(ProbeSignals, AStopSignalDoesNotCutTheProbeShort) {
  // Holding the device read keeps the probe busy while the signals arrive.
  HelperRun run(machine_json::machine(twoBrowsersAndMusic,
                                      faults({fault("AudioObjectGetPropertyData", 0,
                                                    "\"selector\":\"dOut\",\"block_ms\":1500")})));
  auto& child = run.start({"--probe"});
  ASSERT_TRUE(run.waitUntilScanning());
  child.signal(SIGINT);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.terminatingSignal(), 0);
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.outLines().size(), 4u);
  EXPECT_EQ(child.err(), "");
}

enum class Output { regularFile, fullDevice, closed };

struct Destination {
  const char* name;
  Output output;
  int status;
  std::string err;
};

class ProbeOutput : public testing::TestWithParam<Destination> {};

// Lines that cannot be written are a failure reported as any other. Runs
// the probe on the default machine (three browser processes playing) with
// standard output where the case says and standard error in a file.
TEST_P(ProbeOutput, ExitsZeroOnlyOnceItsLinesAreWritten) {
  halvo_test::ScratchDir dir;
  const std::string errPath = dir.file("stderr");
  const std::string outPath = dir.file("stdout");
  const char* out = GetParam().output == Output::regularFile ? outPath.c_str()
                    : GetParam().output == Output::fullDevice ? "/dev/full"
                                                              : nullptr;

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "HALVO_SIM_", 10) != 0) environment.push_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = HALVO_VOICE_MEDIA_PATH;
  std::string option = "--probe";
  char* argv[] = {program.data(), option.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  else posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the probe did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), GetParam().status);
  EXPECT_EQ(halvo_test::readFile(errPath), GetParam().err);
  if (GetParam().output == Output::regularFile) {
    EXPECT_EQ(halvo_test::splitLines(halvo_test::readFile(outPath)).size(), 5u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ProbeOutput,
    testing::Values(Destination{"RegularFile", Output::regularFile, 0, ""},
                    Destination{"FullDevice", Output::fullDevice, 1, blackbox::errorLinePrefix + "probe-output-failed\n"},
                    Destination{"Closed", Output::closed, 1, blackbox::errorLinePrefix + "probe-output-failed\n"}),
    [](const testing::TestParamInfo<Destination>& info) { return std::string(info.param.name); });

}  // namespace
