// The rate of running passes over a real pseudo-terminal: the worker on the benchmark's thread
// with the real sleeper, against a stand-in board that answers each running frame at once. A
// pass can be no faster than its 36 ms pause, so the ideal is one pass per 36 ms; what the
// rate falls short of it is the time a pass spends beside its pause (sleep overshoot, the
// frame's way to the board and the reply's way back, the pass's own work).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dashboard_state.h"
#include "link/link.h"
#include "link/link_timing.h"
#include "link/worker.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "support/link/racing_pass_fixture.h"
#include "support/link/stand_in_board.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

namespace tachyra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int measuredPasses = 100;

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A window nobody looks at: the worker's status texts go nowhere.
class UnseenWindow final : public Window {
 public:
  void setStatus(std::string_view) override {}
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
  void setBusyCursor(bool) override {}
  void post(std::function<void()>) override {}
};

// The system's sleeper, marking the start of each running pause with the wall clock and the
// calling thread's CPU time. Each mark to the next spans one pause and one pass. After the
// last mark it ends the game, from the worker's own thread, so the run ends by itself.
class PassClock final : public Sleeper {
 public:
  explicit PassClock(TestBlock& block) : block_(block) {}

  void sleepMs(int milliseconds) override {
    const bool measured = milliseconds == runningPauseMs && marks_.size() <= measuredPasses;
    if (measured) {
      marks_.push_back({Clock::now(), threadCpuTime()});
      if (marks_.size() == measuredPasses + 1) block_.setInt32(layout::gameState, 0);
    }
    const auto asleep = Clock::now();
    systemSleeper().sleepMs(milliseconds);
    // How much longer than asked the pauses of the measured passes took.
    if (measured && marks_.size() <= measuredPasses) {
      overshoot_ += Clock::now() - asleep - std::chrono::milliseconds(milliseconds);
    }
  }
  Clock::time_point now() override { return systemSleeper().now(); }

  struct Mark {
    Clock::time_point wall;
    std::chrono::nanoseconds cpu;
  };
  const std::vector<Mark>& marks() const { return marks_; }
  Clock::duration overshoot() const { return overshoot_; }

 private:
  TestBlock& block_;
  std::vector<Mark> marks_;
  Clock::duration overshoot_{};
};

void RunningPassesOverPty(benchmark::State& state) {
  double passSeconds = 0;
  double cpuSeconds = 0;
  double overshootSeconds = 0;
  int passes = 0;
  for (auto _ : state) {
    test_support::PtyPair pty;
    test_support::StandInBoard board(pty, std::chrono::milliseconds(0));
    test_support::TempFolder folder;
    test_support::TestBlockSystem shm;
    writeRacingBlock(shm.block);
    const std::unique_ptr<SerialPort> port = makeSystemSerialPort();
    port->open(pty.slavePath());
    port->setWriteTimeoutMs(3000);
    port->setReadTimeoutMs(3000);
    Link link(*port);
    UnseenWindow window;
    PassClock clock(shm.block);
    SettingsSnapshot settings = racingSettings(0);
    settings.portName = pty.slavePath();
    DashboardState dashboard;
    WorkerContext context{
        link, dashboard.counters,    dashboard.module2, dashboard.choices, window, clock,
        shm,  folder / "buttons.cfg"};

    const WorkerEnd end = runTelemetryWorker(context, settings);

    const auto& marks = clock.marks();
    if (end.from != WorkerState::GameOver || marks.size() != measuredPasses + 1) {
      state.SkipWithError(("the run ended early: " + end.reason).c_str());
      return;
    }
    const std::chrono::duration<double> wall = marks.back().wall - marks.front().wall;
    const std::chrono::duration<double> cpu = marks.back().cpu - marks.front().cpu;
    state.SetIterationTime(wall.count());
    passSeconds += wall.count();
    cpuSeconds += cpu.count();
    overshootSeconds += std::chrono::duration<double>(clock.overshoot()).count();
    passes += measuredPasses;
  }
  const double perSecond = passes / passSeconds;
  state.counters["passes_per_second"] = perSecond;
  state.counters["percent_of_ideal"] = 100.0 * perSecond * runningPauseMs / 1000.0;
  state.counters["worker_cpu_us_per_pass"] = 1e6 * cpuSeconds / passes;
  // Where the time beside the pauses goes: the pauses' own overshoot, and the rest of the pass
  // (the frame to the board, its reply back, the pass's work).
  state.counters["sleep_overshoot_us_per_pass"] = 1e6 * overshootSeconds / passes;
  state.counters["rest_of_pass_us"] =
      1e6 * (passSeconds - overshootSeconds) / passes - 1000.0 * runningPauseMs;
}

// Each iteration is one worker run: about 2 s of button table, standby and mapping pauses, then
// the 100 measured passes; the reported time is that of the passes alone.
BENCHMARK(RunningPassesOverPty)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tachyra

BENCHMARK_MAIN();
