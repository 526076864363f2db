// Running Debian's avrdude as a child process: its output collected, its run bounded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tachyra::flash {

struct AvrdudeRun {
  bool started = false;  // false: there is no avrdude to run
  int exitCode = -1;     // -1 when it was ended for taking too long, or by a signal
  bool timedOut = false;
  std::string output;  // its standard output and error together
};

// Runs `program` (looked up in PATH) with `arguments`; ends it after `limit`.
AvrdudeRun runAvrdude(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds limit);

// The run failed before it reached a bootloader: nothing answered the programmer's sync.
bool foundNoBootloader(const AvrdudeRun& run);

// The last `count` lines of a text.
std::string lastLines(const std::string& text, int count);

}  // namespace tachyra::flash
