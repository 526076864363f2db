// One running pass from the block to the frame text, with the reply that the board sends back.
// Reports the heap allocations per pass beside the time: the steady state must make none.
#include <benchmark/benchmark.h>

#include "link/allocation_counter.h"
#include "link/racing_pass_fixture.h"

namespace tachyra {
namespace {

void runningPass(benchmark::State& run, std::int32_t module, const char* reply) {
  TestBlock block;
  writeRacingBlock(block);
  const SettingsSnapshot settings = racingSettings(module);
  const ButtonTable buttons = racingButtons();
  DashboardState dashboard;
  RunState state = startRunState(dashboard);
  // The first passes fill the run's buffers; the steady state starts after them.
  for (int warm = 0; warm < 3; ++warm) {
    composeRunningPass(block.view(), settings, buttons, dashboard, state);
    splitButtonReply(reply, state.reply);
  }
  const long allocationsBefore = heapAllocations.load();
  for (auto _ : run) {
    benchmark::DoNotOptimize(composeRunningPass(block.view(), settings, buttons, dashboard, state));
    splitButtonReply(reply, state.reply);
    benchmark::DoNotOptimize(state.frame.data());
  }
  run.counters["allocations_per_pass"] =
      benchmark::Counter(static_cast<double>(heapAllocations.load() - allocationsBefore),
                         benchmark::Counter::kAvgIterations);
}

void OneModule(benchmark::State& run) {
  runningPass(run, 0, "5");
}
void TwoModules(benchmark::State& run) {
  runningPass(run, 1, "3:2:4");
}

BENCHMARK(OneModule);
BENCHMARK(TwoModules);
// A fixed number of passes, for instruction counts under callgrind (see docs/contributing.md).
BENCHMARK(OneModule)->Name("OneModule/counted")->Iterations(10000);
BENCHMARK(TwoModules)->Name("TwoModules/counted")->Iterations(10000);

}  // namespace
}  // namespace tachyra

BENCHMARK_MAIN();
