// From a change in the block to the board showing it: this process writes a new rpm and gear
// into a block of its own name, tachyra-cli streams it to the simulated board (the Uno's
// bootloader before the firmware, at the line's real speed), and the time runs until the
// board's module shows the new digits and LEDs. Beside it, the line's own limit: one pass of
// the program (its frames' median period, from the board's log) plus the frame's time on the
// line at 38400 baud.
//
//   firmware_latency_bench [CHANGES]   CHANGES changes, 200 by default
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "block_writer.h"
#include "created_block.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tachyra::test_support::ChildProcess;
namespace layout = tachyra::layout;

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// The module-1 text for gear and rpm: "[3.  0 7512]" and the LEDs after it.
bool showsChange(const std::string& line, int gear, int rpm) {
  const std::string head = "module 1 [" + std::to_string(gear) + ".";
  return line.starts_with(head) && line.find(std::to_string(rpm) + "][") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  if (changes < 2) {
    std::fprintf(stderr, "usage: firmware_latency_bench [CHANGES of 2 or more]\n");
    return 2;
  }
  tachyra::test_support::TempFolder folder;
  const std::string blockName = "tachyra-latency-" + std::to_string(::getpid());
  auto created = tachyra::sim::createBlock(blockName, false);
  if (!created.block) {
    std::fprintf(stderr, "cannot create the block: %s\n", created.message.c_str());
    return 1;
  }
  tachyra::sim::BlockWriter block(created.block->data());
  block.setInt32(layout::gameState, 1);
  block.setInt32(layout::raceState, 2);
  block.setInt32(layout::numParticipants, 1);
  block.setInt32(layout::viewedParticipantIndex, 0);
  block.setParticipantName(0, "Bench");
  block.setFloat(layout::maxRpm, 9000);
  block.setFloat(layout::rpm, 1000);
  block.setInt32(layout::gear, 1);

  ChildProcess board(
      TACHYRA_FIRMWARE_SIM_PATH,
      {"--firmware", TACHYRA_FIRMWARE_1, "--bootloader", TACHYRA_BOOTLOADER_UNO, "--log",
       (folder / "board.log").string()},
      folder.path(),
      ChildProcess::Options{.environment = {"XDG_RUNTIME_DIR=" + folder.path().string()}});
  const auto port = board.nextLine(10s);
  if (!port) {
    std::fprintf(stderr, "the simulated board did not start\n");
    return 1;
  }
  std::ofstream(folder / "config.cfg") << "unused\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n";
  ChildProcess cli(TACHYRA_CLI_PATH, {"--port", *port, "--block-name", blockName}, folder.path(),
                   folder / "cli.out");

  const auto waitForShow = [&board](int gear, int rpm, Clock::duration within) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      const auto line = board.nextLine(
          std::chrono::duration_cast<ChildProcess::Ms>(deadline - Clock::now() + 1ms));
      if (line && showsChange(*line, gear, rpm)) return std::optional(Clock::now());
    }
    return std::optional<Clock::time_point>();
  };
  if (!waitForShow(1, 1000, 20s)) {
    std::fprintf(stderr, "the board never showed the first values: %s\n", cli.output().c_str());
    return 1;
  }

  std::mt19937 random(22);
  std::uniform_int_distribution<int> pause(0, 60);
  std::vector<double> latencies;
  for (int change = 0; change < changes; ++change) {
    const int rpm = 1100 + (change * 37) % 7000;
    const int gear = 2 + change % 6;
    // Written as the game writes: whenever, not in step with the program's passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    block.setFloat(layout::rpm, static_cast<float>(rpm) + 0.25f);
    block.setInt32(layout::gear, gear);
    const auto written = Clock::now();
    const auto shown = waitForShow(gear, rpm, 5s);
    if (!shown) {
      std::fprintf(stderr, "change %d (gear %d, %d rpm) was never shown\n", change, gear, rpm);
      return 1;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(*shown - written).count());
  }
  cli.signal(SIGINT);
  cli.waitForExit(10s);

  // The program's pass: the period of the running frames the board received.
  std::ifstream log(folder / "board.log");
  std::vector<double> periods;
  double last = -1;
  std::size_t frameBytes = 0;
  for (std::string line; std::getline(log, line);) {
    // "MS in FRAME", the frame with its blanks.
    const std::size_t in = line.find(" in ");
    if (in == std::string::npos) continue;
    const double ms = std::atof(line.substr(0, in).c_str());
    const std::string frame = line.substr(in + 4);
    if (!frame.starts_with(";state1;CC")) continue;
    if (last >= 0) periods.push_back(ms - last);
    last = ms;
    frameBytes = frame.size();
  }
  const double pass = periods.empty() ? 0 : percentile(periods, 0.5);
  const double onLine = static_cast<double>(frameBytes) * 10 * 1000 / 38400;
  std::printf("changes %d: from the block to the module's digits and LEDs\n", changes);
  std::printf("  median %.1f ms, 99th percentile %.1f ms, most %.1f ms\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99),
              *std::max_element(latencies.begin(), latencies.end()));
  std::printf(
      "  the line's limit: one pass %.1f ms (median period of %zu frames) + the frame's "
      "%zu bytes on the line %.1f ms = %.1f ms\n",
      pass, periods.size() + 1, frameBytes, onLine, pass + onLine);
  return 0;
}
