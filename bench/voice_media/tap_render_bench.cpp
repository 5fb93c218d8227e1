// Tap::render against the cheapest thing that moves the same bytes: memcpy,
// measured in the same run so the ratio does not depend on the machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tap.h"

namespace {

using voice_media::Tap;

struct Buffers {
  std::vector<float> input;
  std::vector<float> output;
  AudioBufferList inputList{};
  AudioBufferList outputList{};

  Buffers(std::int64_t frames, std::int64_t channels)
      : input(static_cast<std::size_t>(frames * channels)), output(input.size()) {
    // Audio-like samples in [-1, 1]; the values do not steer any branch.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (float& sample : input) sample = level(random);
    const auto bytes = static_cast<UInt32>(input.size() * sizeof(float));
    inputList.mNumberBuffers = 1;
    inputList.mBuffers[0] = AudioBuffer{static_cast<UInt32>(channels), bytes, input.data()};
    outputList.mNumberBuffers = 1;
    outputList.mBuffers[0] = AudioBuffer{static_cast<UInt32>(channels), bytes, output.data()};
  }

  std::size_t bytes() const { return input.size() * sizeof(float); }
};

void memcpyBaseline(benchmark::State& state) {
  Buffers buffers(state.range(0), state.range(1));
  const std::size_t bytes = buffers.bytes();
  for (auto _ : state) {
    std::memcpy(buffers.output.data(), buffers.input.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void render(benchmark::State& state) {
  Buffers buffers(state.range(0), state.range(1));
  Tap tap;
  for (auto _ : state) {
    Tap::render(0, nullptr, &buffers.inputList, nullptr, &buffers.outputList, nullptr, &tap);
    benchmark::ClobberMemory();
  }
  // A benchmark of a refusing render would be meaningless: make sure it ran.
  if (tap.layoutChanged.load() || tap.callbacks.load() == 0) state.SkipWithError("render refused the cycle");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffers.bytes()));
}

void shapes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"frames", "channels"});
  for (std::int64_t frames : {64, 512, 4096}) {
    for (std::int64_t channels : {1, 2}) benchmark->Args({frames, channels});
  }
}

BENCHMARK(memcpyBaseline)->Apply(shapes);
BENCHMARK(render)->Apply(shapes);

// Prints, after the usual table, render's time over memcpy's for each shape
// and render's cost per frame (medians when repetitions are asked for). CPU
// time leads: on a shared machine wall time also counts other processes.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      // Both families run with the default nanosecond unit.
      Times& times = times_[run.run_name.args][run.run_name.function_name];
      times.cpu = run.GetAdjustedCPUTime();
      times.real = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[160];
    std::snprintf(line, sizeof line, "\n%-24s %11s %11s %10s %10s %10s %15s\n", "shape", "render cpu", "memcpy cpu",
                  "ratio cpu", "ratio wall", "ns/frame", "ns/frame wall");
    out << line;
    for (const auto& [shape, byName] : times_) {
      const auto render = byName.find("render");
      const auto copy = byName.find("memcpyBaseline");
      if (render == byName.end() || copy == byName.end()) continue;
      long frames = 1;
      std::sscanf(shape.c_str(), "frames:%ld", &frames);
      const Times& r = render->second;
      const Times& c = copy->second;
      std::snprintf(line, sizeof line, "%-24s %11.1f %11.1f %10.2f %10.2f %10.4f %15.4f\n", shape.c_str(), r.cpu,
                    c.cpu, r.cpu / c.cpu, r.real / c.real, r.cpu / static_cast<double>(frames),
                    r.real / static_cast<double>(frames));
      out << line;
    }
    out.flush();
  }

 private:
  struct Times {
    double cpu = 0;
    double real = 0;
  };
  std::map<std::string, std::map<std::string, Times>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
