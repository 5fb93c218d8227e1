// Cost of one browser scan on machines of 10, 100 and 1,000 processes, beside
// the cost of the single property read the scan is made of. The scan should
// grow linearly: about two reads a playing process plus the list read. Then
// one pass on a Mac-sized machine, also with every Core Audio call costing
// what a message to a real Mac's audio server does. Built with
// -DHALVO_RESPONSIBLE_APP_LOOKUP=OFF it measures the scan by bundle
// identifier alone, the helper's scan before it asked for responsible apps.
#import <Foundation/Foundation.h>

#include <benchmark/benchmark.h>

#include <string>

#include "autorelease_pool.h"
#include "browsers.h"
#include "core_audio.h"
#include "responsible_app.h"
#include "simulated_audio_machine.h"

namespace {

// A third browsers playing, a third other apps playing, a third silent.
std::string machineWith(int processes) {
  std::string items;
  for (int index = 0; index < processes; ++index) {
    const int id = 1000 + index;
    const char* bundle = index % 3 == 0 ? "com.google.Chrome.helper" : index % 3 == 1 ? "com.apple.Music" : "com.apple.Notes";
    // Appends only: GCC 12 at -O2 sees a false overlap (-Wrestrict) in
    // "literal" + std::string&&, which inserts at the front.
    if (index) items += ',';
    items += "{\"id\":";
    items += std::to_string(id);
    items += ",\"bundle\":\"";
    items += bundle;
    items += "\",\"playing\":";
    items += index % 3 == 2 ? "false" : "true";
    items += '}';
  }
  std::string machine = "{\"devices\":[{\"id\":41,\"uid\":\"Speakers\"}],\"default_output\":41,\"processes\":[";
  machine += items;
  machine += "]}";
  return machine;
}

void loadMachine(int processes) {
  halvo_sim::reset();
  std::string error;
  if (!halvo_sim::load_description(machineWith(processes), &error)) std::abort();
}

// Scans once an iteration, each in a pool of its own, as the helper's passes
// do; the count of the last scan's browsers.
std::size_t scanEachIteration(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    voice_media::AutoreleasePool pool;
    found = [voice_media::browsers() count];
  }
  return found;
}

void BM_BrowserScan(benchmark::State& state) {
  loadMachine(static_cast<int>(state.range(0)));
  voice_media::AutoreleasePool outer;
  const std::size_t found = scanEachIteration(state);
  state.counters["browsers"] = static_cast<double>(found);
  state.counters["per_process"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BrowserScan)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

// The machine's own cost of one property read, the scan's unit of work, on a
// process in the middle of the list.
void BM_OnePropertyRead(benchmark::State& state) {
  loadMachine(static_cast<int>(state.range(0)));
  const AudioObjectID middle = 1000 + static_cast<AudioObjectID>(state.range(0) / 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(voice_media::readProperty<UInt32>(middle, kAudioProcessPropertyIsRunningOutput));
}
BENCHMARK(BM_OnePropertyRead)->Arg(10)->Arg(100)->Arg(1000);

// What a Mac with a few apps open shows: 30 audio clients, 10 of them playing.
// Safari, Mail and Raycast each have their own WebKit GPU process, and only
// Safari's plays a browser's sound; helpers play for Chrome and Slack; one
// playing daemon has no bundle identifier. Raycast itself is no audio client,
// only a running app.
struct MacClient {
  int pid;
  const char* bundle;  // nullptr: none
  bool playing;
  int responsible;  // 0: itself
};
const MacClient macClients[] = {
    {3101, "com.apple.WebKit.GPU", true, 3100},  // Safari's: listed by its responsible app
    {3201, "com.apple.WebKit.GPU", true, 3200},  // Mail's
    {3301, "com.google.Chrome.helper", true, 3300},
    {3400, "org.mozilla.firefox", true, 0},
    {3500, "com.apple.Music", true, 0},
    {3600, "com.spotify.client", true, 0},
    {3700, "us.zoom.xos", true, 0},
    {3801, "com.tinyspeck.slackmacgap.helper", true, 3800},
    {3901, "com.apple.WebKit.GPU", true, 3900},  // Raycast's
    {402, nullptr, true, 0},
    {3100, "com.apple.Safari", false, 0},
    {3102, "com.apple.WebKit.WebContent", false, 3100},
    {3103, "com.apple.WebKit.WebContent", false, 3100},
    {3104, "com.apple.WebKit.WebContent", false, 3100},
    {3200, "com.apple.mail", false, 0},
    {3300, "com.google.Chrome", false, 0},
    {3302, "com.google.Chrome.helper.renderer", false, 3300},
    {3800, "com.tinyspeck.slackmacgap", false, 0},
    {3950, "com.apple.Notes", false, 0},
    {4000, "com.microsoft.teams2", false, 0},
    {4100, "com.apple.FaceTime", false, 0},
    {4200, "com.apple.finder", false, 0},
    {4300, "com.apple.controlcenter", false, 0},
    {4400, "com.apple.notificationcenterui", false, 0},
    {4500, "com.apple.Siri", false, 0},
    {4600, "com.apple.QuickTimePlayerX", false, 0},
    {4700, "com.apple.Photos", false, 0},
    {410, nullptr, false, 0},
    {420, nullptr, false, 0},
    {430, nullptr, false, 0},
};

std::string macMachine(unsigned callLatencyMicroseconds) {
  std::string items;
  AudioObjectID id = 2000;
  for (const MacClient& client : macClients) {
    if (!items.empty()) items += ',';
    items += "{\"id\":";
    items += std::to_string(id++);
    items += ",\"pid\":";
    items += std::to_string(client.pid);
    items += ",\"bundle\":";
    if (client.bundle) {
      items += '"';
      items += client.bundle;
      items += '"';
    } else {
      items += "null";
    }
    items += ",\"playing\":";
    items += client.playing ? "true" : "false";
    if (client.responsible) {
      items += ",\"responsible\":";
      items += std::to_string(client.responsible);
    }
    items += '}';
  }
  std::string machine = "{\"devices\":[{\"id\":41,\"uid\":\"Speakers\"}],\"default_output\":41,\"call_latency_us\":";
  machine += std::to_string(callLatencyMicroseconds);
  machine += ",\"apps\":[{\"pid\":3900,\"bundle\":\"com.raycast.macos\"}]";
  machine += ",\"processes\":[";
  machine += items;
  machine += "]}";
  return machine;
}

// One scan of the Mac-sized machine, every Core Audio call first waiting the
// given microseconds (0: the simulated machine's own cost, the scan's CPU).
// 150 us is a real Mac's cost: a peer measured about 6 ms for a pass of
// is-running reads over a Mac's 40 clients. The wait is a sleep, so the
// figure is wall time, and this machine's late wake-ups add to it.
void BM_MacSizedScan(benchmark::State& state) {
  halvo_sim::reset();
  std::string error;
  if (!halvo_sim::load_description(macMachine(static_cast<unsigned>(state.range(0))), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  voice_media::AutoreleasePool outer;
  const std::size_t found = scanEachIteration(state);
  // The calls of one more pass, counted outside the timed ones.
  halvo_sim::clear_hal_calls();
  const halvo_sim::SystemCalls before = halvo_sim::system_calls();
  {
    voice_media::AutoreleasePool pool;
    [voice_media::browsers() count];
  }
  const halvo_sim::SystemCalls after = halvo_sim::system_calls();
  state.counters["hal_calls"] = static_cast<double>(halvo_sim::hal_calls().size());
  state.counters["responsibility_calls"] = static_cast<double>(after.responsibility - before.responsibility);
  state.counters["pidpath_calls"] = static_cast<double>(after.pidpath - before.pidpath);
  state.counters["browsers"] = static_cast<double>(found);
}
BENCHMARK(BM_MacSizedScan)->ArgName("call_us")->Arg(0)->Arg(150)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One responsible-app lookup on the Mac-sized machine, the scan's added work
// for a playing process whose own identifier is no browser's: Music, its own
// responsible process (a pid read and the responsibility call), or Safari's
// GPU process (also the path and the bundle of Safari).
void BM_ResponsibleAppLookup(benchmark::State& state) {
  halvo_sim::reset();
  if (!halvo_sim::load_description(macMachine(0))) {
    state.SkipWithError("bad machine");
    return;
  }
  const bool viaAnotherApp = state.range(0) != 0;
  const AudioObjectID process = viaAnotherApp ? 2000 : 2004;
  voice_media::AutoreleasePool outer;
  for (auto _ : state) {
    voice_media::AutoreleasePool pool;
    benchmark::DoNotOptimize(voice_media::responsibleAppBundleIdentifier(process));
  }
  state.SetLabel(viaAnotherApp ? "Safari's GPU process" : "Music");
}
BENCHMARK(BM_ResponsibleAppLookup)->ArgName("via_another_app")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
