#include "responsible_app.h"

// On by default; a build for the Mac App Store turns it off, since its review
// rejects binaries that reference the private function below.
#ifndef HALVO_RESPONSIBLE_APP_LOOKUP
#define HALVO_RESPONSIBLE_APP_LOOKUP 1
#endif

#if HALVO_RESPONSIBLE_APP_LOOKUP

#include <dlfcn.h>
#include <libproc.h>
#include <sys/types.h>

#include "core_audio.h"

namespace voice_media {
namespace {

using ResponsiblePidFunction = pid_t (*)(pid_t);

// libquarantine's, re-exported by libSystem; no SDK header declares it. Looked
// up at run time, once, so a system without it gets the plain
// bundle-identifier rule instead of failing to load the program.
ResponsiblePidFunction responsiblePidFunction() {
  static const ResponsiblePidFunction function =
      reinterpret_cast<ResponsiblePidFunction>(dlsym(RTLD_DEFAULT, "responsibility_get_pid_responsible_for_pid"));
  return function;
}

// The innermost .app folder around an executable's path, or nil.
NSString* enclosingApp(NSString* executable) {
  NSString* folder = executable;
  while ([folder length] > 1) {
    folder = [folder stringByDeletingLastPathComponent];
    if ([[folder pathExtension] isEqualToString:@"app"]) return folder;
  }
  return nil;
}

// The executable's path and its bundle, not NSRunningApplication: the helper
// is a command-line program with no connection to the window server and no
// AppKit run loop, and NSRunningApplication's answers depend on both (and
// know only apps registered with Launch Services). proc_pidpath and NSBundle
// need neither.
NSString* bundleIdentifierOfPid(pid_t pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (proc_pidpath(pid, path, sizeof path) <= 0) return nil;
  NSString* executable = [NSString stringWithUTF8String:path];
  NSString* app = executable ? enclosingApp(executable) : nil;
  return app ? [[NSBundle bundleWithPath:app] bundleIdentifier] : nil;
}

}  // namespace

NSString* responsibleAppBundleIdentifier(AudioObjectID process) {
  const ResponsiblePidFunction responsibleFor = responsiblePidFunction();
  if (responsibleFor == nullptr) return nil;
  const pid_t pid = readProperty<pid_t>(process, kAudioProcessPropertyPID);
  const pid_t responsible = responsibleFor(pid);
  // -1 and 0 are no answer; its own pid means nobody else is responsible.
  if (responsible <= 0 || responsible == pid) return nil;
  return bundleIdentifierOfPid(responsible);
}

}  // namespace voice_media

#else

namespace voice_media {

NSString* responsibleAppBundleIdentifier(AudioObjectID) { return nil; }

}  // namespace voice_media

#endif
