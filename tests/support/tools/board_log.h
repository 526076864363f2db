// Reading what a session left behind: the frames the board logged and the bridge's last event.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::test_support {

// Every frame the board logged as received, in order (its "MS in TEXT" lines).
inline std::vector<std::string> everyFrameReceived(const std::filesystem::path& log) {
  std::vector<std::string> frames;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space, 4, " in ") == 0) {
      frames.push_back(line.substr(space + 4));
    }
  }
  return frames;
}

// The frames the board logged as received, in order, with runs of the same frame kept once.
inline std::vector<std::string> framesReceived(const std::filesystem::path& log) {
  std::vector<std::string> frames;
  for (std::string& frame : everyFrameReceived(log)) {
    if (frames.empty() || frames.back() != frame) frames.push_back(std::move(frame));
  }
  return frames;
}

inline bool isRunningFrame(const std::string& frame) {
  return frame.starts_with(";state1;CC");
}

inline bool hasReceived(const std::filesystem::path& log, const std::string& frame) {
  for (const std::string& received : framesReceived(log)) {
    if (received == frame) return true;
  }
  return false;
}

// The last status or message line of the bridge's output (its notes on standard error are
// mixed into the same file).
inline std::string lastEvent(const std::string& output) {
  std::istringstream lines(output);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    // Under Wine a console program's lines may end in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("status\t") || line.starts_with("message\t")) last = line;
  }
  return last;
}

// A race as the simulator tool plays it: standby until the block appears, waiting, running at
// the traced values, finished at position 2, game over.
inline constexpr char tracedRaceScenario[] =
    "0 gameState 1\n0 raceState 0\n0 numParticipants 1\n0 viewedParticipantIndex 0\n"
    "0 participant 0 name Tester\n0 participant 0 racePosition 2\n"
    "0 participant 0 currentLap 4\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n"
    "0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n"
    "1500 raceState 2\n5000 raceState 3\n6500 gameState 0\n6600 gameState 0\n";

inline constexpr char tracedFrame[] = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
inline constexpr char lapShownFrame[] = ";state1;CC  L4    ;DD123   ;AA00005;BB3;";

// What the board receives over that race with one button press while running.
inline const std::vector<std::string> tracedRaceFrames = {";VER;",
                                                          ";state1;AA;",
                                                          ";CC  on;DDon  ;AA00000;BB-3;state1;",
                                                          ";CC----;DD----;AA00000;BB-2;state1;",
                                                          tracedFrame,
                                                          lapShownFrame,
                                                          ";CCE 2 ;DDPLAC;AA00000;BB-2;state1;",
                                                          ";CC    ;DD    ;AA00000;BB-3;state0;"};

}  // namespace tachyra::test_support
