// proc_pidpath off Apple: the path of the executable at a pid, from the
// machine's process table. An app's executable lies in a real .app bundle
// that this file writes on first need, so a caller that asks Foundation's
// NSBundle for the enclosing bundle's identifier gets it as on a Mac.
#import <Foundation/Foundation.h>

#include <libproc.h>

#include "machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace halvo_sim::detail {
namespace {

struct LocalPool {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

// One folder per user, not per process: a program may end in _Exit and never
// clean up, and what lies here is a pure function of each bundle identifier,
// so every process can share it. Empty when it is not a folder of ours.
std::string apps_root() {
  const char* temporary = std::getenv("TMPDIR");
  std::string root = std::string(temporary && *temporary ? temporary : "/tmp") + "/halvo-sim-apps-" +
                     std::to_string(static_cast<unsigned long>(::getuid()));
  ::mkdir(root.c_str(), 0700);
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return "";
  return root;
}

// Bundle identifiers are letters, digits, '.' and '-'; anything else is
// escaped so every identifier gets a folder of its own.
std::string folder_name(const std::string& identifier) {
  std::string name = "id-";
  for (unsigned char c : identifier) {
    if (std::isalnum(c) || c == '.' || c == '-') {
      name += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    }
  }
  return name;
}

bool write_plist(NSDictionary* info, NSString* path) {
  NSData* data = [NSPropertyListSerialization dataWithPropertyList:info
                                                            format:NSPropertyListXMLFormat_v1_0
                                                           options:0
                                                             error:NULL];
  return data != nil && [data writeToFile:path atomically:YES];
}

// The .app bundle of an identifier, written if missing: Contents/Info.plist as
// on a Mac, and the same dictionary where GNUstep's NSBundle looks
// (Resources/Info-gnustep.plist), since GNUstep does not read Contents/.
// Returns the executable's path, or empty when the bundle can't be written.
std::string app_executable(const std::string& identifier) {
  const std::string root = apps_root();
  if (root.empty()) return "";
  const std::string app = root + "/" + folder_name(identifier) + "/App.app";
  const std::string executable = app + "/Contents/MacOS/App";
  const std::string mac_info = app + "/Contents/Info.plist";
  struct stat info {};
  if (::stat(mac_info.c_str(), &info) == 0) return executable;

  LocalPool pool;
  NSFileManager* files = [NSFileManager defaultManager];
  NSString* appPath = [NSString stringWithUTF8String:app.c_str()];
  NSDictionary* plist = [NSDictionary
      dictionaryWithObjectsAndKeys:[NSString stringWithUTF8String:identifier.c_str()], @"CFBundleIdentifier", @"App",
                                   @"CFBundleExecutable", @"APPL", @"CFBundlePackageType", nil];
  const bool written =
      [files createDirectoryAtPath:[appPath stringByAppendingPathComponent:@"Contents/MacOS"]
          withIntermediateDirectories:YES
                           attributes:nil
                                error:NULL] &&
      [files createDirectoryAtPath:[appPath stringByAppendingPathComponent:@"Resources"]
          withIntermediateDirectories:YES
                           attributes:nil
                                error:NULL] &&
      write_plist(plist, [appPath stringByAppendingPathComponent:@"Resources/Info-gnustep.plist"]) &&
      // Last, so a bundle whose Mac Info.plist exists is whole.
      write_plist(plist, [appPath stringByAppendingPathComponent:@"Contents/Info.plist"]);
  return written ? executable : "";
}

}  // namespace
}  // namespace halvo_sim::detail

// As Apple's libproc: a buffer outside [PROC_PIDPATHINFO_SIZE,
// PROC_PIDPATHINFO_MAXSIZE] fails with ENOMEM or EOVERFLOW; no process at the
// pid fails with ESRCH; success answers the path's length.
extern "C" int proc_pidpath(int pid, void* buffer, uint32_t buffersize) {
  using halvo_sim::detail::Machine;
  Machine& machine = Machine::instance();
  machine.poll_description_file();
  std::optional<std::optional<std::string>> bundle;
  {
    std::lock_guard<std::recursive_mutex> hold(machine.mutex);
    ++machine.system_calls.pidpath;
    bundle = machine.app_bundle(pid);
  }
  std::string path;
  int error = 0;
  if (buffersize < PROC_PIDPATHINFO_SIZE) {
    error = ENOMEM;
  } else if (buffersize > PROC_PIDPATHINFO_MAXSIZE) {
    error = EOVERFLOW;
  } else if (!bundle) {
    error = ESRCH;
  } else if (*bundle) {
    path = halvo_sim::detail::app_executable(**bundle);
    if (path.empty()) error = EIO;
  } else {
    // A process outside any app bundle, as a daemon in /usr/libexec is.
    path = "/usr/libexec/process-" + std::to_string(pid);
  }
  if (!error && path.size() + 1 > buffersize) error = ENAMETOOLONG;
  if (machine.journal.enabled()) {
    halvo_sim::JsonLine line = machine.journal.event("proc_pidpath");
    line.field("pid", pid);
    if (error) line.null_field("path").field("errno", error);
    else line.field("path", path);
    machine.journal.write(line);
  }
  if (error) {
    errno = error;
    return 0;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}
