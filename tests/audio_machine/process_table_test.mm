// The system's process table beside the HAL: the responsibility function
// (found with dlsym, as a program finds it) and libproc's path call.
#import <Foundation/Foundation.h>

#include <dlfcn.h>
#include <libproc.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "machine_test_support.h"

namespace {

using machine_test::MachineTest;

class ProcessTable : public MachineTest {};

using ResponsibleFor = pid_t (*)(pid_t);

const char* const table = R"({"processes":[
    {"id":20,"pid":2000,"bundle":"com.apple.WebKit.GPU","playing":true,"responsible":1302},
    {"id":21,"pid":2100,"bundle":"com.apple.Music"},
    {"id":22,"pid":2200,"bundle":"com.apple.WebKit.GPU","responsible":-1},
    {"id":23,"pid":2300,"bundle":"com.apple.Mail","vanishes":true}],
  "apps":[{"pid":1302,"bundle":"com.apple.Safari"},{"pid":1400,"bundle":null},
          {"pid":1500,"bundle":"odd/name é"}]})";

// The default machine and every test's reset() have the function; the case
// of a system without it needs a fresh program (see the voice-media tests).
TEST_F(ProcessTable, TheResponsibilityFunctionAnswersFromTheTable) {
  load(table);
  const auto responsibleFor =
      reinterpret_cast<ResponsibleFor>(dlsym(RTLD_DEFAULT, "responsibility_get_pid_responsible_for_pid"));
  ASSERT_NE(responsibleFor, nullptr);
  const struct {
    pid_t pid;
    pid_t answer;
  } rows[] = {{2000, 1302}, {2100, 2100}, {2200, -1}, {1302, 1302}, {2300, -1}, {4242, -1}, {0, -1}};
  const unsigned before = halvo_sim::system_calls().responsibility;
  for (const auto& row : rows) EXPECT_EQ(responsibleFor(row.pid), row.answer) << row.pid;
  EXPECT_EQ(halvo_sim::system_calls().responsibility - before, 7u);
}

TEST_F(ProcessTable, ProcPidpathAnswersAsLibprocDoes) {
  load(table);
  char path[PROC_PIDPATHINFO_MAXSIZE];
  const struct {
    int pid;
    uint32_t size;
    int errorNumber;  // 0: a path
  } rows[] = {{1302, PROC_PIDPATHINFO_SIZE - 1, ENOMEM},
              {1302, PROC_PIDPATHINFO_MAXSIZE + 1, EOVERFLOW},
              {4242, sizeof path, ESRCH},
              {2300, sizeof path, ESRCH},  // exited
              {1302, PROC_PIDPATHINFO_SIZE, 0},
              {2000, sizeof path, 0}};
  for (const auto& row : rows) {
    errno = 0;
    const int length = proc_pidpath(row.pid, path, row.size);
    if (row.errorNumber) {
      EXPECT_EQ(length, 0) << row.pid;
      EXPECT_EQ(errno, row.errorNumber) << row.pid;
    } else {
      EXPECT_GT(length, 0) << row.pid;
      EXPECT_EQ(std::string(path).size(), static_cast<size_t>(length));
    }
  }
}

// The path leads to a real bundle whose identifier Foundation reads.
TEST_F(ProcessTable, AnAppsPathLiesInABundleWithItsIdentifier) {
  load(table);
  const struct {
    int pid;
    const char* bundle;  // nullptr: the path lies in no .app
  } rows[] = {{1302, "com.apple.Safari"}, {1500, "odd/name é"}, {2000, "com.apple.WebKit.GPU"}, {1400, nullptr}};
  for (const auto& row : rows) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    ASSERT_GT(proc_pidpath(row.pid, path, sizeof path), 0) << row.pid;
    NSString* folder = [NSString stringWithUTF8String:path];
    while ([folder length] > 1 && ![[folder pathExtension] isEqualToString:@"app"])
      folder = [folder stringByDeletingLastPathComponent];
    if (!row.bundle) {
      EXPECT_FALSE([[folder pathExtension] isEqualToString:@"app"]) << path;
      continue;
    }
    EXPECT_TRUE([[NSFileManager defaultManager]
        fileExistsAtPath:[folder stringByAppendingPathComponent:@"Contents/Info.plist"]])
        << path;
    EXPECT_STREQ([[[NSBundle bundleWithPath:folder] bundleIdentifier] UTF8String], row.bundle) << path;
  }
}

TEST_F(ProcessTable, BadTablesAreRefusedAndLeaveTheMachine) {
  load(table);
  const char* const bad[] = {
      R"({"apps":[{"pid":0,"bundle":"a"}]})",
      R"({"apps":[{"pid":5,"bundle":"a"},{"pid":5,"bundle":"b"}]})",
      R"({"processes":[{"id":20,"pid":5}],"apps":[{"pid":5,"bundle":"a"}]})",
      R"({"apps":[{"pid":5,"bundle":"a","extra":1}]})",
      R"({"apps":[{"bundle":"a"}]})",
      R"({"processes":[{"id":20,"responsible":"1302"}]})",
      R"({"responsibility_function":"no"})",
  };
  for (const char* json : bad) {
    std::string error;
    EXPECT_FALSE(halvo_sim::load_description(json, &error)) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
  char path[PROC_PIDPATHINFO_MAXSIZE];
  EXPECT_GT(proc_pidpath(1302, path, sizeof path), 0) << "the table stays as it was";
}

}  // namespace
