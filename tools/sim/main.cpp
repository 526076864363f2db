// tachyra-sim: publishes a simulator block so the program can be tried without a game, from a
// built-in session, a scenario file or a recording; or records a live block into a file.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "block_writer.h"
#include "common/option_cursor.h"
#include "common/parse_number.h"
#include "common/stop_signals.h"
#include "common/usage_error.h"
#include "created_block.h"
#include "demo_session.h"
#include "recording.h"
#include "scenario.h"
#include "sim_timing.h"
#include "telemetry/mapped_block.h"
#include "version.h"

namespace {

using namespace tachyra;
using namespace tachyra::sim;
using Clock = std::chrono::steady_clock;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

#ifdef _WIN32
// How the block's name shows in messages: a file mapping's name is the name itself.
constexpr char blockPrefix[] = "";
#else
// How the block's name shows in messages: the shared-memory object's path.
constexpr char blockPrefix[] = "/";
#endif

// Waits in ticks, so that a stop request is seen within one.
class Waiter {
 public:
  explicit Waiter(const std::atomic<int>& stopRequests) : stopRequests_(stopRequests) {}
  // The same, and it also ends when another program takes `block` away.
  Waiter(const Waiter& waiter, const CreatedBlock& block)
      : stopRequests_(waiter.stopRequests_), block_(&block) {}

  // Waits until `deadline`; false when a stop was asked for first, or the block was lost.
  bool until(Clock::time_point deadline) const {
    while (stopRequests_.load() == 0 && !(block_ != nullptr && block_->lost())) {
      const auto now = Clock::now();
      if (now >= deadline) return true;
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, tick));
    }
    return false;
  }

 private:
  const std::atomic<int>& stopRequests_;
  const CreatedBlock* block_ = nullptr;
};

// The words of the help that name the block and the ways of stopping the tool.
#ifdef _WIN32
constexpr char blockAndStopText[] =
    "Publishes a simulator block (the named file mapping NAME, in either game's layout)\n"
    "until its source ends or Ctrl-C, Ctrl-Break or a closed console, and removes\n"
    "it on the way out.\n";
constexpr char recordStopText[] = "Ctrl-C";
constexpr char stoppedText[] = "ended normally or was stopped";
#else
constexpr char blockAndStopText[] =
    "Publishes a simulator block (the POSIX shared-memory object /NAME, in either\n"
    "game's layout)\n"
    "until its source ends or SIGINT/SIGTERM, and removes it on the way out.\n";
constexpr char recordStopText[] = "SIGINT";
constexpr char stoppedText[] = "ended normally or by a signal";
#endif

void printUsage(std::FILE* to) {
  std::fputs(
      "Usage: tachyra-sim [--demo | --scenario FILE | --replay FILE] [options]\n"
      "       tachyra-sim --record FILE --from NAME --rate HZ [--seconds N] [--print]\n",
      to);
  std::fputs(blockAndStopText, to);
  std::fprintf(to,
               "\n"
               "Sources:\n"
               "  --demo             a built-in session of a few quick laps (the default)\n"
               "  --scenario FILE    timed field values, lines 'AT_MS FIELD VALUE' or\n"
               "                     'AT_MS participant INDEX FIELD VALUE'; '#' starts a comment\n"
               "  --replay FILE      the samples of a recording, with their timing\n"
               "  --record FILE      samples the existing block --from NAME, read-only, into\n"
               "                     FILE at --rate HZ (1 to 1000), for --seconds N or until\n"
               "                     %s or until the block goes; creates no block\n"
               "Options:\n"
               "  --layout KIND      first: the first game's layout, 7316 bytes (the default);\n"
               "                     later: its successors', 20576 bytes, each write marked by a\n"
               "                     sequence number; a replay takes its recording's layout, a\n"
               "                     recording of $pcars2$ the later one\n"
               "  --tear MS          with the later layout, hold each write half done for MS\n"
               "                     milliseconds (1 to 1000), its fields at values no game\n"
               "                     would publish, as a reader may catch a game mid-write\n"
               "  --block-name NAME  the block to create (default $pcars$, with the later\n"
               "                     layout $pcars2$)\n"
               "  --replace          take over an existing block of that name instead of refusing\n"
               "  --speed FACTOR     run the source's clock FACTOR times as fast (default 1)\n"
               "  --loop             repeat the source until stopped\n"
               "  --hold             keep the last state of a scenario or replay until stopped\n"
               "  --print            print the main fields once a second\n"
               "  --help             this text\n"
               "  --version          print the version and exit\n"
               "Exit codes: 0 %s, 1 runtime failure, 2 usage error.\n",
               recordStopText, stoppedText);
}

enum class Source { Demo, Scenario, Replay, Record };

struct Options {
  Source source = Source::Demo;
  int sourcesGiven = 0;
  std::string file;
  std::string blockName = tachyra::blockName;
  bool blockNameGiven = false;
  std::optional<std::string> from;
  std::optional<std::uint32_t> rate;
  std::optional<double> seconds;
  std::optional<double> speed;
  std::optional<BlockKind> layout;
  std::optional<int> tearMs;
  bool replace = false;
  bool loop = false;
  bool hold = false;
  bool print = false;
  bool help = false;
  bool version = false;
};

bool validBlockName(std::string_view name) {
  return !name.empty() && name.size() < 250 && name.find('/') == std::string_view::npos;
}

// The options, or none after a message on stderr.
std::optional<Options> parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  auto fail = [](const std::string& message) -> std::optional<Options> {
    std::fputs(tools::usageErrorText("tachyra-sim", message).c_str(), stderr);
    return std::nullopt;
  };
  tools::OptionCursor cursor(arguments, tools::AttachedValues::no);
  while (!cursor.atEnd()) {
    const std::string_view arg = cursor.next();
    auto value = [&]() -> std::optional<std::string> {
      const std::optional<std::string_view> given = cursor.value();
      if (!given) return std::nullopt;
      return std::string(*given);
    };
    auto source = [&](Source kind, bool takesFile) -> bool {
      options.source = kind;
      ++options.sourcesGiven;
      if (!takesFile) return true;
      const auto file = value();
      if (!file) return false;
      options.file = *file;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--demo") {
      source(Source::Demo, false);
    } else if (arg == "--scenario" || arg == "--replay" || arg == "--record") {
      const Source kind = arg == "--scenario" ? Source::Scenario
                          : arg == "--replay" ? Source::Replay
                                              : Source::Record;
      if (!source(kind, true)) return fail(std::string(arg) + " needs a file");
    } else if (arg == "--block-name") {
      const auto name = value();
      if (!name || !validBlockName(*name)) return fail("--block-name needs a name without '/'");
      options.blockName = *name;
      options.blockNameGiven = true;
    } else if (arg == "--layout") {
      const auto kind = value();
      if (kind == "first") {
        options.layout = BlockKind::First;
      } else if (kind == "later") {
        options.layout = BlockKind::Later;
      } else {
        return fail("--layout needs first or later");
      }
    } else if (arg == "--tear") {
      const auto text = value();
      const auto ms = text ? tools::parseNumber<int>(*text) : std::nullopt;
      if (!ms || *ms < 1 || *ms > 1000) return fail("--tear needs 1 to 1000 milliseconds");
      options.tearMs = ms;
    } else if (arg == "--from") {
      const auto name = value();
      if (!name || !validBlockName(*name)) return fail("--from needs a name without '/'");
      options.from = *name;
    } else if (arg == "--rate") {
      const auto text = value();
      const auto rate = text ? tools::parseNumber<std::uint32_t>(*text) : std::nullopt;
      if (!rate || *rate < 1 || *rate > 1000) return fail("--rate needs 1 to 1000 samples/s");
      options.rate = rate;
    } else if (arg == "--seconds" || arg == "--speed") {
      const auto text = value();
      const auto number = text ? tools::parseNumber<double>(*text) : std::nullopt;
      if (!number || !std::isfinite(*number) || *number <= 0 || *number > 1e6) {
        return fail(std::string(arg) + " needs a number above 0");
      }
      (arg == "--seconds" ? options.seconds : options.speed) = number;
    } else if (arg == "--replace") {
      options.replace = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--hold") {
      options.hold = true;
    } else if (arg == "--print") {
      options.print = true;
    } else {
      return fail("unknown argument: " + std::string(arg));
    }
  }
  if (options.help || options.version) return options;
  if (options.sourcesGiven > 1) return fail("give one of --demo, --scenario, --replay, --record");
  const bool record = options.source == Source::Record;
  if (record) {
    if (!options.from || !options.rate) return fail("--record needs --from NAME and --rate HZ");
    if (options.blockNameGiven || options.replace || options.speed || options.loop ||
        options.hold || options.tearMs) {
      return fail(
          "--record creates no block: --block-name, --replace, --speed, --loop, --hold and "
          "--tear do not apply");
    }
  } else if (options.from || options.rate || options.seconds) {
    return fail("--from, --rate and --seconds go with --record");
  }
  if (options.hold && options.loop) return fail("--hold and --loop exclude each other");
  if (options.source == Source::Replay && options.layout) {
    return fail("--replay takes the layout of its recording: --layout does not apply");
  }
  if (options.tearMs && options.source != Source::Replay && options.layout != BlockKind::Later) {
    return fail("--tear goes with --layout later: only its writes carry a sequence number");
  }
  if (options.hold && options.source == Source::Demo) {
    return fail("--hold goes with --scenario or --replay");
  }
  return options;
}

// One line of the main fields, read back through the program's own view of the block.
class Printer {
 public:
  // `view` outlives the printer; a pass view may point elsewhere after each refresh.
  Printer(bool enabled, const SharedMemory& view) : enabled_(enabled), view_(view) {}

  void maybePrint() {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now < next_) return;
    next_ = now + printInterval;
    std::printf(
        "gameState %d  raceState %d  rpm %.0f/%.0f  speed %.1f m/s  gear %d  fuel %.1f/%.1f l\n",
        view_.gameState(), view_.raceState(), view_.rpm(), view_.maxRpm(), view_.speed(),
        view_.gear(), static_cast<double>(view_.fuelLevel()) * view_.fuelCapacity(),
        view_.fuelCapacity());
    std::fflush(stdout);
  }

 private:
  bool enabled_;
  const SharedMemory& view_;
  Clock::time_point next_{};
};

// Real time of a source's moment `ms`, with its clock running `speed` times as fast.
Clock::time_point at(Clock::time_point start, double ms, double speed) {
  return start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double, std::milli>(ms / speed));
}

int runDemo(BlockWriter& writer, Printer& printer, const Waiter& waiter, const Options& options) {
  const double speed = options.speed.value_or(1);
  writer.beginWrite();
  writeDemoParticipants(writer);
  writer.endWrite();
  auto start = Clock::now();
  while (true) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count() * speed;
    writer.beginWrite();
    writeDemoState(writer, demoStateAt(t));
    writer.endWrite();
    printer.maybePrint();
    if (t >= demoSessionSeconds()) {
      if (!options.loop) return exitOk;
      start = Clock::now();
    }
    if (!waiter.until(Clock::now() + tick)) return exitOk;
  }
}

// Keeps the block as it is, printing, until a stop is asked for.
int hold(Printer& printer, const Waiter& waiter) {
  while (waiter.until(Clock::now() + tick)) printer.maybePrint();
  return exitOk;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

int runScenario(BlockWriter& writer, Printer& printer, const Waiter& waiter, const Options& options,
                const std::vector<ScenarioStep>& steps) {
  const double speed = options.speed.value_or(1);
  do {
    const auto start = Clock::now();
    for (std::size_t next = 0; next < steps.size();) {
      const auto due = at(start, steps[next].atMs, speed);
      while (Clock::now() < due) {
        printer.maybePrint();
        if (!waiter.until(std::min(due, Clock::now() + tick))) return exitOk;
      }
      // The steps of one moment are one write of the game.
      writer.beginWrite();
      const std::uint32_t moment = steps[next].atMs;
      for (; next < steps.size() && steps[next].atMs == moment; ++next) {
        writer.apply(steps[next].write);
      }
      writer.endWrite();
    }
    printer.maybePrint();
    // A round of steps all at 0 ms must still leave the stop flag a look-in.
    if (options.loop && !waiter.until(Clock::now() + tick)) return exitOk;
  } while (options.loop);
  return options.hold ? hold(printer, waiter) : exitOk;
}

int runReplay(BlockWriter& writer, Printer& printer, const Waiter& waiter, const Options& options,
              RecordingReader& reader) {
  const double speed = options.speed.value_or(1);
  BlockImage written{};  // the created block starts as zeros
  std::string error;
  do {
    const auto start = Clock::now();
    while (const std::optional<RecordingSample> sample = reader.next(error)) {
      const auto due = at(start, sample->timeMs, speed);
      while (Clock::now() < due) {
        printer.maybePrint();
        if (!waiter.until(std::min(due, Clock::now() + tick))) return exitOk;
      }
      // Only the words that differ from what the block holds, each with one store; the
      // sequence number is the writer's own, which marks the sample as one write.
      const BlockLayout& layout = writer.layout();
      writer.beginWrite();
      for (std::size_t i = 0; i < wordsOf(layout.kind); ++i) {
        if (layout.sequenced && i == layout.sequenceNumber / 4) continue;
        if ((*sample->image)[i] != written[i]) writer.setWord(i, (*sample->image)[i]);
      }
      writer.endWrite();
      written = *sample->image;
    }
    if (!error.empty()) {
      std::fprintf(stderr, "tachyra-sim: %s\n", error.c_str());
      return exitFailure;
    }
    printer.maybePrint();
    if (options.loop) {
      if (!waiter.until(Clock::now() + tick)) return exitOk;
      if (!reader.rewind(error)) {
        std::fprintf(stderr, "tachyra-sim: %s\n", error.c_str());
        return exitFailure;
      }
    }
  } while (options.loop);
  return options.hold ? hold(printer, waiter) : exitOk;
}

int runRecord(const Options& options, const Waiter& waiter) {
  SharedMemorySystem& system = systemSharedMemory();
  const std::optional<MappingHandle> handle = system.openMapping(options.from->c_str());
  const BlockKind kind = options.layout.value_or(
      *options.from == laterBlockName ? BlockKind::Later : BlockKind::First);
  if (!handle) {
    std::fprintf(stderr, "tachyra-sim: there is no block \"%s%s\" to record\n", blockPrefix,
                 options.from->c_str());
    return exitFailure;
  }
  MapOutcome mapped = mapSharedMemory(*handle, system, kind);
  if (!mapped.block) {
    std::fprintf(stderr, "tachyra-sim: cannot map the block \"%s%s\" (error %u)\n", blockPrefix,
                 options.from->c_str(), mapped.errorCode);
    return exitFailure;
  }
  // Each sample from the reader's fresh copy, never from the mapping itself: a block that
  // shrinks under the mapping would kill the tool at its next read.
  MappedBlock& block = *mapped.block;
  const SharedMemory& view = block.passView();
  int result = exitOk;
  std::string error;
  RecordingWriter writer;
  if (!writer.open(options.file, *options.rate, kind, error)) {
    result = exitFailure;
  } else {
    Printer printer(options.print, view);
    const auto start = Clock::now();
    BlockImage image{};
    for (std::uint64_t k = 0;; ++k) {
      const double ms = 1000.0 * static_cast<double>(k) / *options.rate;
      if (options.seconds && ms >= *options.seconds * 1000) break;
      if (!waiter.until(at(start, ms, 1))) break;
      if (block.refresh() != BlockPresence::Present) {
        // The game ended its block: the recording ends with it, whole.
        std::fprintf(stderr, "tachyra-sim: the block \"%s%s\" went away; recorded %llu samples\n",
                     blockPrefix, options.from->c_str(), static_cast<unsigned long long>(k));
        break;
      }
      // A game caught writing its block throughout the samples so far gives none yet.
      if (!block.settled()) continue;
      snapshotBlock(view.data(), wordsOf(kind), image);
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (!writer.add(static_cast<std::uint32_t>(elapsed), image, error)) {
        result = exitFailure;
        break;
      }
      printer.maybePrint();
    }
    if (!writer.close(error)) result = exitFailure;
  }
  if (result != exitOk) std::fprintf(stderr, "tachyra-sim: %s\n", error.c_str());
  return result;
}

int run(const Options& options, const Waiter& waiter) {
  if (options.source == Source::Record) return runRecord(options, waiter);

  // Read the source before the block exists, so a bad file never shows a reader a block.
  std::vector<ScenarioStep> steps;
  RecordingReader reader;
  if (options.source == Source::Scenario) {
    const std::optional<std::string> text = readFile(options.file);
    if (!text) {
      std::fprintf(stderr, "tachyra-sim: cannot read \"%s\"\n", options.file.c_str());
      return exitFailure;
    }
    ScenarioParse parsed = parseScenario(*text);
    if (parsed.error) {
      std::fprintf(stderr, "tachyra-sim: %s:%d: %s\n", options.file.c_str(), parsed.error->line,
                   parsed.error->message.c_str());
      return exitFailure;
    }
    steps = std::move(parsed.steps);
  } else if (options.source == Source::Replay) {
    std::string error;
    if (!reader.open(options.file, error)) {
      std::fprintf(stderr, "tachyra-sim: %s\n", error.c_str());
      return exitFailure;
    }
  }

  const BlockKind kind =
      options.source == Source::Replay ? reader.kind() : options.layout.value_or(BlockKind::First);
  if (options.tearMs && kind != BlockKind::Later) {
    std::fprintf(stderr,
                 "tachyra-sim: --tear goes with the later layout, and \"%s\" is of the first\n",
                 options.file.c_str());
    return exitUsage;
  }
  const BlockLayout& layout = layoutOf(kind);
  const std::string name = options.blockNameGiven ? options.blockName : blockNameOf(kind);
  // The later block as large as its game makes it, though the program reads only its start.
  const std::size_t bytes = kind == BlockKind::Later ? laterLayout::version9Size : layout.readSize;
  CreateResult created = createBlock(name, options.replace, bytes);
  if (!created.block) {
    std::fprintf(stderr, "tachyra-sim: %s\n", created.message.c_str());
    return exitFailure;
  }
  BlockWriter writer(created.block->data(), layout);
  const Waiter watching(waiter, *created.block);
  if (options.tearMs) {
    writer.tearWrites(*options.tearMs, [&watching](int ms) {
      watching.until(Clock::now() + std::chrono::milliseconds(ms));
    });
  }
  const SharedMemory createdView(created.block->data(), layout);
  Printer printer(options.print, createdView);
  int result = exitOk;
  switch (options.source) {
    case Source::Scenario: result = runScenario(writer, printer, watching, options, steps); break;
    case Source::Replay: result = runReplay(writer, printer, watching, options, reader); break;
    default: result = runDemo(writer, printer, watching, options); break;
  }
  // Writing on into a block no reader can open would only look like a simulator.
  if (const std::optional<std::string> lost = created.block->lost()) {
    std::fprintf(stderr, "tachyra-sim: the block \"%s%s\" %s; stopping\n", blockPrefix,
                 options.blockName.c_str(), lost->c_str());
    return exitFailure;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<Options> options = parseOptions(arguments);
  if (!options) return exitUsage;
  if (options->help) {
    printUsage(stdout);
    return exitOk;
  }
  if (options->version) {
    std::printf("tachyra-sim %.*s\n", static_cast<int>(ver.size()), ver.data());
    return exitOk;
  }
  // SIGHUP too: a closed terminal must still leave no block behind.
  const Waiter waiter(tools::countStopRequests(tools::HangUp::counts));
  // Returning, never exiting, so the block's owner removes it.
  return run(*options, waiter);
}
