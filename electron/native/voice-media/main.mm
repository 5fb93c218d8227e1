// halvo-voice-media: ducks web-browser audio while the host's voice feature is
// in use. One argument: "--self-test", "--probe", or the heartbeat file's path.

#include <sysexits.h>

#include <cstring>
#include <exception>

#include "autorelease_pool.h"
#include "lifetime.h"
#include "probe.h"
#include "self_test.h"
#include "status_line.h"
#include "supervisor.h"

namespace {

using namespace voice_media;

// The single place an error is reported. By the time it runs, the Tap of a
// failing period has been torn down, so browsers already play at full level.
template <typename Mode>
int reportingErrors(Mode mode) {
  try {
    mode();
    return 0;
  } catch (const std::exception& error) {
    // Settled before the line: a host slow to read standard error holds the
    // write, and a watchdog exit meanwhile must not report success. A watchdog
    // already on its way out with 0 gets no line to contradict.
    if (!claimErrorReport()) awaitWatchdogEnd();
    printStatusLine("[voice-media] browser-duck-unavailable: %s\n", error.what());
    return 1;
  }
}

int run(int argc, char** argv) {
  if (argc != 2) return EX_USAGE;
  const char* argument = argv[1];
  // Before the handlers: in this mode the signals keep their inherited action.
  if (std::strcmp(argument, "--self-test") == 0) return runSelfTest();

  installStopSignals();
  if (std::strcmp(argument, "--probe") == 0) return reportingErrors([] { runProbe(); });

  return reportingErrors([argument] {
    startWatchdog(argument);
    superviseDucking(argument);
  });
}

}  // namespace

int main(int argc, char** argv) {
  AutoreleasePool pool;
  return run(argc, argv);
}
