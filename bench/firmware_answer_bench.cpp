// The firmware's answer time in the simulated ATmega328P: from the cycle the last byte of a
// frame is in to the cycle the first byte of its answer goes out and to the cycle the last
// byte of it is out, for each kind of frame the firmware answers, with both images. Simulated
// cycles do not depend on the machine.
//
//   firmware_answer_bench [FRAMES]       FRAMES of each kind, 200 by default
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "link/frames.h"
#include "support/firmware/simulated_board.h"

namespace tachyra::firmware_sim {
namespace {

struct Kind {
  const char* name;
  std::string (*frame)(std::mt19937& random, int modules);
};

DisplayState randomDisplay(std::mt19937& random, std::string_view tag) {
  std::uniform_int_distribution<std::int32_t> value(0, 99999);
  return DisplayState{tag, "", "", value(random), 0};
}

std::string runningFrame(std::mt19937& random, int modules) {
  std::uniform_int_distribution<int> speed(0, 350);
  std::uniform_int_distribution<int> stage(0, 8);
  std::uniform_int_distribution<int> gear(-1, 7);
  const LedValues leds{0, 12, 0, 1, stage(random)};
  const DisplayState right = randomDisplay(random, "CC");
  const DisplayState left2 = randomDisplay(random, "CD");
  const DisplayState right2 = randomDisplay(random, "CB");
  std::string frame;
  composeRunningFrame(right, speed(random), leds, gear(random), modules == 2 ? &left2 : nullptr,
                      modules == 2 ? &right2 : nullptr, frame);
  return frame;
}

std::string keepAlive(std::mt19937&, int) {
  return std::string(keepAliveFrame);
}

std::string version(std::mt19937&, int) {
  return std::string(versionRequest);
}

double micros(std::uint64_t cycles) {
  return static_cast<double>(cycles) * 1e6 / clockHz;
}

void measure(const char* image, int modules, int frames) {
  SimulatedBoard board(image);
  board.run(200 * cyclesPerMs);
  std::mt19937 random(7);
  std::size_t bytesSent = 0;
  const Kind kinds[] = {
      {"running", runningFrame}, {"keep-alive", keepAlive}, {"version request", version}};
  for (const Kind& kind : kinds) {
    std::vector<std::uint64_t> answers;
    std::vector<std::uint64_t> starts;  // to the cycle the first byte of the answer goes out
    for (int n = 0; n < frames; ++n) {
      const std::string frame = kind.frame(random, modules);
      const std::size_t answered = board.sentBytes().size();
      board.send(frame);
      bytesSent += frame.size();
      const bool done = board.runUntil(
          [&] {
            const auto& sent = board.sentBytes();
            return sent.size() > answered && sent.back().value == '\n' &&
                   board.receivedAt().size() >= bytesSent;
          },
          100 * cyclesPerMs);
      if (!done) {
        std::printf("%d module(s), %s: no answer to %s\n", modules, kind.name, frame.c_str());
        return;
      }
      const std::uint64_t lastIn = board.receivedAt()[bytesSent - 1];
      answers.push_back(board.sentBytes().back().doneAt - lastIn);
      starts.push_back(board.sentBytes()[answered].doneAt - byteCycles - lastIn);
      // The program pauses 36 ms after each pass; the firmware draws meanwhile.
      board.run(36 * cyclesPerMs);
    }
    std::sort(answers.begin(), answers.end());
    std::sort(starts.begin(), starts.end());
    const auto row = [&](const char* what, const std::vector<std::uint64_t>& cycles) {
      const std::uint64_t median = cycles[cycles.size() / 2];
      std::printf(
          "%d module(s) %-16s %-11s cycles min %6llu median %6llu max %6llu"
          "  (%.0f / %.0f / %.0f us)\n",
          modules, kind.name, what, static_cast<unsigned long long>(cycles.front()),
          static_cast<unsigned long long>(median), static_cast<unsigned long long>(cycles.back()),
          micros(cycles.front()), micros(median), micros(cycles.back()));
    };
    row("first byte", starts);
    row("last byte", answers);
  }
}

}  // namespace
}  // namespace tachyra::firmware_sim

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::printf(
      "Answer time, last byte of the frame in to last byte of the answer out, at 16 MHz "
      "(one byte on the line: %llu cycles)\n",
      static_cast<unsigned long long>(tachyra::firmware_sim::byteCycles));
  tachyra::firmware_sim::measure(TACHYRA_FIRMWARE_1, 1, frames);
  tachyra::firmware_sim::measure(TACHYRA_FIRMWARE_2, 2, frames);
  return 0;
}
