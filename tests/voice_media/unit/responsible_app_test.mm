// Which playing processes the scan attributes to a browser through the app
// responsible for them, on the simulated machine's process table.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browsers.h"
#include "scratch_dir.h"
#include "simulated_audio_machine.h"

namespace {

constexpr AudioObjectID subject = 20;
constexpr AudioObjectID chrome = 30;

struct Attribution {
  const char* name;
  std::string process;  // the members of process 20 (pid 2000) besides id and pid
  std::string apps;     // the "apps" list
  std::string extra;    // further top-level members
  bool listed;          // process 20 is on the list
  unsigned pidReads;    // reads of process 20's pid
  unsigned responsibilityCalls;
  unsigned pathCalls;
};

std::string machine(const Attribution& row) {
  return "{\"processes\":[{\"id\":20,\"pid\":2000," + row.process +
         "},{\"id\":30,\"pid\":3000,\"bundle\":\"com.google.Chrome\",\"playing\":true}],\"apps\":[" + row.apps + "]" +
         (row.extra.empty() ? "" : "," + row.extra) + "}";
}

const std::string gpu = "\"bundle\":\"com.apple.WebKit.GPU\",\"playing\":true,";
const std::string safari = "{\"pid\":1302,\"bundle\":\"com.apple.Safari\"}";

// The function-absent row first: it runs in a fresh process, which must not
// have met the simulated machine before its own description (see Scan).
const Attribution rows[] = {
    {"NoResponsibilityFunction", gpu + "\"responsible\":1302", safari, "\"responsibility_function\":false", false, 0,
     0, 0},
    {"SafarisGpuProcess", gpu + "\"responsible\":1302", safari, "", true, 1, 1, 1},
    {"MailsGpuProcess", gpu + "\"responsible\":1520", "{\"pid\":1520,\"bundle\":\"com.apple.mail\"}", "", false, 1, 1,
     1},
    {"SafariWebApp", gpu + "\"responsible\":1700", "{\"pid\":1700,\"bundle\":\"com.apple.Safari.WebApp.0D6F1C2E\"}",
     "", true, 1, 1, 1},
    {"AnswersMinusOne", gpu + "\"responsible\":-1", safari, "", false, 1, 1, 0},
    {"AnswersZero", gpu + "\"responsible\":0", safari, "", false, 1, 1, 0},
    {"AnswersItsOwnPid", gpu + "\"responsible\":2000", safari, "", false, 1, 1, 0},
    {"ResponsibleAppGoneBetweenReads", gpu + "\"responsible\":1302", "", "", false, 1, 1, 1},
    {"ResponsibleAppInNoBundle", gpu + "\"responsible\":1302", "{\"pid\":1302,\"bundle\":null}", "", false, 1, 1, 1},
    {"NoOwnBundleIdentifier", "\"bundle\":null,\"playing\":true,\"responsible\":1302", safari, "", false, 0, 0, 0},
    {"PidReadFails", gpu + "\"responsible\":1302", safari,
     "\"faults\":[{\"call\":\"AudioObjectGetPropertyData\",\"object\":20,\"selector\":\"ppid\",\"status\":\"!obj\"}]",
     false, 1, 0, 0},
    // Listed once, by its own identifier, at no extra cost.
    {"ChromiumHelperOfChrome", "\"bundle\":\"com.google.Chrome.helper\",\"playing\":true,\"responsible\":1188",
     "{\"pid\":1188,\"bundle\":\"com.google.Chrome\"}", "", true, 0, 0, 0},
    {"NotPlaying", "\"bundle\":\"com.apple.WebKit.GPU\",\"playing\":false,\"responsible\":1302", safari, "", false, 0,
     0, 0},
};

struct Outcome {
  std::vector<unsigned> list;
  unsigned pidReads = 0;
  halvo_sim::SystemCalls calls;
};

// One scan on the machine as it stands; the call record starts with it.
Outcome scan() {
  halvo_sim::clear_hal_calls();
  const halvo_sim::SystemCalls before = halvo_sim::system_calls();
  NSArray* list = voice_media::browsers();
  Outcome outcome;
  for (NSUInteger index = 0; index < [list count]; ++index)
    outcome.list.push_back([[list objectAtIndex:index] unsignedIntValue]);
  for (const halvo_sim::HalCall& call : halvo_sim::hal_calls())
    if (call.object == subject && call.selector == kAudioProcessPropertyPID) ++outcome.pidReads;
  outcome.calls.responsibility = halvo_sim::system_calls().responsibility - before.responsibility;
  outcome.calls.pidpath = halvo_sim::system_calls().pidpath - before.pidpath;
  return outcome;
}

std::string mismatch(const Attribution& row, const Outcome& outcome) {
  const std::vector<unsigned> expected =
      row.listed ? std::vector<unsigned>{subject, chrome} : std::vector<unsigned>{chrome};
  std::string found;
  for (unsigned process : outcome.list) found += std::to_string(process) + " ";
  if (outcome.list != expected) return "listed " + found;
  if (outcome.pidReads != row.pidReads) return "pid reads " + std::to_string(outcome.pidReads);
  if (outcome.calls.responsibility != row.responsibilityCalls)
    return "responsibility calls " + std::to_string(outcome.calls.responsibility);
  if (outcome.calls.pidpath != row.pathCalls) return "proc_pidpath calls " + std::to_string(outcome.calls.pidpath);
  return "";
}

// A system without the function must be one from the start, as a program
// looks the function up once: the row's description is the first the
// machine of a fresh process loads.
[[noreturn]] void scanInFreshProcess(const Attribution& row) {
  std::string problem;
  {
    halvo_test::ScratchDir dir;
    halvo_test::writeFile(dir.file("machine.json"), machine(row));
    setenv("HALVO_SIM_AUDIO_MACHINE", dir.file("machine.json").c_str(), 1);
    unsetenv("HALVO_SIM_AUDIO_JOURNAL");
    problem = mismatch(row, scan());
  }
  std::fprintf(stderr, "%s\n", problem.empty() ? "as expected" : problem.c_str());
  std::exit(problem.empty() ? 0 : 1);
}

TEST(ResponsibleApp, AttributesAPlayingProcessThroughItsResponsibleAppAndScansOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Attribution& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.extra.empty() && row.extra.find("\"responsibility_function\":false") != std::string::npos) {
      EXPECT_EXIT(scanInFreshProcess(row), testing::ExitedWithCode(0), "as expected");
      continue;
    }
    halvo_sim::reset();
    std::string error;
    ASSERT_TRUE(halvo_sim::load_description(machine(row), &error)) << error;
    EXPECT_EQ(mismatch(row, scan()), "");
  }
  halvo_sim::reset();
}

// Nothing is kept between scans: each reads the process table afresh.
TEST(ResponsibleApp, EachScanReadsTheProcessTableAfresh) {
  halvo_sim::reset();
  const auto withSafari = [](const std::string& apps) {
    return "{\"processes\":[{\"id\":20,\"pid\":2000," + gpu + "\"responsible\":1302}],\"apps\":[" + apps + "]}";
  };
  const std::vector<unsigned> listed{subject};
  const std::vector<std::pair<std::string, std::vector<unsigned>>> steps{
      {withSafari(safari), listed},
      {withSafari(""), {}},  // Safari quit
      {withSafari("{\"pid\":1302,\"bundle\":\"com.apple.mail\"}"), {}},
      {withSafari(safari), listed},
  };
  for (const auto& [description, expected] : steps) {
    std::string error;
    ASSERT_TRUE(halvo_sim::load_description(description, &error)) << error;
    EXPECT_EQ(scan().list, expected) << description;
  }
  halvo_sim::reset();
}

}  // namespace
