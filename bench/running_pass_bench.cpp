// One running pass from the block to the frame text, with the reply that the board sends back.
// Reports the heap allocations per pass beside the time: the steady state must make none.
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <optional>
#include <string>

#include "app/dashboard_state.h"
#include "support/link/allocation_counter.h"
#include "support/link/racing_pass_fixture.h"
#include "telemetry/mapped_block.h"

namespace tachyra {
namespace {

void runningPass(benchmark::State& run, std::int32_t module, const char* reply) {
  TestBlock block;
  writeRacingBlock(block);
  const SettingsSnapshot settings = racingSettings(module);
  const ButtonTable buttons = racingButtons();
  DashboardState dashboard;
  RunState state = startRunState(dashboard.module2);
  // The first passes fill the run's buffers; the steady state starts after them.
  for (int warm = 0; warm < 3; ++warm) {
    composeRunningPass(block.view(), settings, buttons, dashboard.counters, dashboard.module2,
                       state);
    splitButtonReply(reply, state.reply);
  }
  const long allocationsBefore = heapAllocations.load();
  for (auto _ : run) {
    benchmark::DoNotOptimize(composeRunningPass(block.view(), settings, buttons, dashboard.counters,
                                                dashboard.module2, state));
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

#ifndef _WIN32
// The pass as the worker makes it on a real block of each layout: the refresh that reads the
// block out of its mapping (for the later layout, between two of the game's writes), then the
// pass on what it read.
void refreshAndPass(benchmark::State& run, BlockKind kind) {
  const BlockLayout& at = layoutOf(kind);
  const std::string name = "tachyra-bench-" + std::to_string(::getpid());
  const std::string path = "/" + name;
  const std::size_t bytes = kind == BlockKind::Later ? laterLayout::version9Size : at.readSize;
  const int fd = ::shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    run.SkipWithError("cannot make a block");
    return;
  }
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  TestBlock written(at);
  writeRacingBlock(written);
  std::memcpy(mapped, written.data(), at.readSize);
  {
    const std::optional<MappingHandle> handle = systemSharedMemory().openMapping(name.c_str());
    std::optional<MappedBlock> block =
        std::move(mapSharedMemory(*handle, systemSharedMemory(), kind).block);
    const SettingsSnapshot settings = racingSettings(0);
    const ButtonTable buttons = racingButtons();
    DashboardState dashboard;
    RunState state = startRunState(dashboard.module2);
    for (int warm = 0; warm < 3; ++warm) {
      block->refresh();
      composeRunningPass(block->passView(), settings, buttons, dashboard.counters,
                         dashboard.module2, state);
    }
    const long allocationsBefore = heapAllocations.load();
    for (auto _ : run) {
      benchmark::DoNotOptimize(block->refresh());
      benchmark::DoNotOptimize(composeRunningPass(block->passView(), settings, buttons,
                                                  dashboard.counters, dashboard.module2, state));
      splitButtonReply("5", state.reply);
    }
    run.counters["allocations_per_pass"] =
        benchmark::Counter(static_cast<double>(heapAllocations.load() - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
  }
  ::munmap(mapped, bytes);
  ::close(fd);
  ::shm_unlink(path.c_str());
}

void FirstLayoutBlock(benchmark::State& run) {
  refreshAndPass(run, BlockKind::First);
}
void LaterLayoutBlock(benchmark::State& run) {
  refreshAndPass(run, BlockKind::Later);
}
BENCHMARK(FirstLayoutBlock);
BENCHMARK(LaterLayoutBlock);
#endif

BENCHMARK(OneModule);
BENCHMARK(TwoModules);
// A fixed number of passes, for instruction counts under callgrind (see docs/contributing.md).
BENCHMARK(OneModule)->Name("OneModule/counted")->Iterations(10000);
BENCHMARK(TwoModules)->Name("TwoModules/counted")->Iterations(10000);

}  // namespace
}  // namespace tachyra

BENCHMARK_MAIN();
