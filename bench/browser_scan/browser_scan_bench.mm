// Cost of one browser scan on machines of 10, 100 and 1,000 processes, beside
// the cost of the single property read the scan is made of. The scan should
// grow linearly: about two reads a playing process plus the list read.
#import <Foundation/Foundation.h>

#include <benchmark/benchmark.h>

#include <string>

#include "browsers.h"
#include "core_audio.h"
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

void BM_BrowserScan(benchmark::State& state) {
  loadMachine(static_cast<int>(state.range(0)));
  NSAutoreleasePool* outer = [[NSAutoreleasePool alloc] init];
  std::size_t found = 0;
  for (auto _ : state) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    found = [voice_media::browsers() count];
    [pool release];
  }
  [outer release];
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

}  // namespace

BENCHMARK_MAIN();
