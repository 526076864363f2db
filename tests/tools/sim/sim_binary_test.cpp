// The tool as a user runs it: a child process, its block seen through the program's own view,
// and its exit codes. Every wait is bounded; a child that outlives its test is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "block_writer.h"
#include "created_block.h"
#include "recording.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/sim_block.h"

namespace tachyra::sim {
namespace {

using namespace std::chrono_literals;
using test::ProgramView;
using test::uniqueBlockName;
using test_support::ChildProcess;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

constexpr auto bound = 5s;

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// One run of the tool in the test's folder, its stdout and stderr in files of their own there.
ChildProcess startSim(const std::vector<std::string>& args, const TempFolder& folder) {
  return ChildProcess(TACHYRA_SIM_PATH, args, folder.path(),
                      {.output = folder / "stdout.txt", .errors = folder / "stderr.txt"});
}

int runToEnd(const std::vector<std::string>& args, std::string* errors = nullptr) {
  const TempFolder folder;
  ChildProcess sim = startSim(args, folder);
  const std::optional<int> code = sim.waitForExit(bound);
  if (errors != nullptr) *errors = sim.errors();
  return code.value_or(-1);
}

std::string writeScenario(const TempFolder& folder, const std::string& text) {
  const std::string path = (folder / "scenario.txt").string();
  writeBytes(path, text);
  return path;
}

TEST(SimBinary, PublishesAHeldScenarioUntilSigintThenRemovesTheBlock) {
  const TempFolder folder;
  const std::string name = uniqueBlockName();
  const std::string scenario =
      writeScenario(folder,
                    "0 gameState 1\n0 raceState 2\n0 rpm 5000\n0 viewedParticipantIndex 0\n"
                    "0 numParticipants 1\n0 participant 0 name Ana\n");
  ChildProcess sim =
      startSim({"--block-name", name, "--scenario", scenario, "--hold", "--print"}, folder);
  ASSERT_TRUE(waitFor([&] {
    ProgramView program(name);
    return program.view() && program.view()->rpm() == 5000.0f;
  })) << sim.errors();
  {
    ProgramView program(name);
    ASSERT_TRUE(program.view());
    EXPECT_EQ(program.view()->gameState(), 1);
    EXPECT_EQ(program.view()->raceState(), 2);
    std::string driver;
    participantName(*viewedParticipant(*program.view()), driver);
    EXPECT_EQ(driver, "Ana");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(test::blockExists(name));  // held, not ended
  sim.signal(SIGINT);
  EXPECT_EQ(sim.waitForExit(bound), 0);
  EXPECT_FALSE(test::blockExists(name));
}

TEST(SimBinary, EndsAfterTheLastScenarioLineOrTheDemoAndRemovesTheBlock) {
  const TempFolder folder;
  const std::string name = uniqueBlockName();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runToEnd({"--block-name", name, "--scenario",
                      writeScenario(folder, "0 gameState 1\n300 raceState 3\n")}),
            0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_FALSE(test::blockExists(name));

  // About 70 s of session at 1000 times the speed.
  EXPECT_EQ(runToEnd({"--block-name", name, "--demo", "--speed", "1000"}), 0);
  EXPECT_FALSE(test::blockExists(name));
}

TEST(SimBinary, SigtermStopsTheDemoAndRemovesTheBlock) {
  const TempFolder folder;
  const std::string name = uniqueBlockName();
  ChildProcess sim = startSim({"--block-name", name}, folder);
  ASSERT_TRUE(waitFor([&] {
    ProgramView program(name);
    return program.view() && program.view()->gameState() == 1;
  }));
  EXPECT_EQ(ProgramView(name).view()->maxRpm(), 8000.0f);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitForExit(bound), 0);
  EXPECT_FALSE(test::blockExists(name));
}

// Another program removes, replaces or truncates the running tool's block: the tool says so,
// leaves no block of its own behind and fails, instead of writing on into a block nobody can
// open or dying of a bus error; the next start can create the block again.
TEST(SimBinary, NoticesWhenAnotherProgramTakesItsBlockAway) {
  enum class Change { Remove, Replace, TruncateToZero, TruncateToAPage };
  const struct {
    Change change;
    std::string words;
  } cases[] = {
      {Change::Remove, "was removed by another program; stopping"},
      {Change::Replace, "was replaced by another program's object; stopping"},
      {Change::TruncateToZero, "was truncated to 0 bytes by another program; stopping"},
      {Change::TruncateToAPage, "was truncated to 4096 bytes by another program; stopping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const TempFolder folder;
    const std::string name = uniqueBlockName();
    const std::string path = "/" + name;
    ChildProcess sim = startSim({"--block-name", name, "--demo", "--loop"}, folder);
    ASSERT_TRUE(waitFor([&] {
      ProgramView program(name);
      return program.view() && program.view()->gameState() == 1;
    })) << sim.errors();

    int replacement = -1;
    switch (c.change) {
      case Change::Remove: ASSERT_EQ(::shm_unlink(path.c_str()), 0); break;
      case Change::Replace:
        ASSERT_EQ(::shm_unlink(path.c_str()), 0);
        replacement = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(replacement, 0);
        break;
      case Change::TruncateToZero:
      case Change::TruncateToAPage: {
        const int fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, c.change == Change::TruncateToZero ? 0 : 4096), 0);
        ::close(fd);
        break;
      }
    }
    EXPECT_EQ(sim.waitForExit(bound), 1);
    EXPECT_NE(sim.errors().find("tachyra-sim: the block \"" + path + "\" " + c.words),
              std::string::npos)
        << sim.errors();
    if (replacement >= 0) {
      EXPECT_TRUE(test::blockExists(name)) << "the other program's block was removed";
      ::close(replacement);
      ::shm_unlink(path.c_str());
    }
    EXPECT_FALSE(test::blockExists(name));
    EXPECT_EQ(runToEnd({"--block-name", name, "--demo", "--speed", "1000"}), 0);
  }
}

TEST(SimBinary, RefusesAnExistingBlockUnlessReplacing) {
  const TempFolder folder;
  const std::string name = uniqueBlockName();
  CreateResult other = createBlock(name, false);
  ASSERT_TRUE(other.block) << other.message;
  BlockWriter(other.block->data()).setInt32(layout::gameState, 7);
  const std::string scenario = writeScenario(folder, "0 gameState 1\n");

  std::string errors;
  EXPECT_EQ(runToEnd({"--block-name", name, "--scenario", scenario}, &errors), 1);
  EXPECT_NE(errors.find("already exists"), std::string::npos) << errors;
  EXPECT_EQ(ProgramView(name).view()->gameState(), 7);  // left alone

  // Taken over, the same object: the mapping this test kept sees the tool's values.
  const SharedMemory kept(other.block->data());
  ChildProcess sim =
      startSim({"--block-name", name, "--scenario", scenario, "--replace", "--hold"}, folder);
  EXPECT_TRUE(waitFor([&] { return kept.gameState() == 1; })) << sim.errors();
  sim.signal(SIGINT);
  EXPECT_EQ(sim.waitForExit(bound), 0);
  EXPECT_FALSE(test::blockExists(name));
}

// In either layout: the recording knows its block's layout, and the replay makes its block in it.
TEST(SimBinary, RecordsALiveBlockAndReplaysItIntoAnother) {
  for (const BlockKind kind : {BlockKind::First, BlockKind::Later}) {
    const bool later = kind == BlockKind::Later;
    SCOPED_TRACE(later ? "later" : "first");
    const BlockLayout& at = layoutOf(kind);
    const TempFolder folder;
    const std::string source = uniqueBlockName("-source");
    const std::string target = uniqueBlockName("-target");
    const std::string recording = (folder / "live.rec").string();
    {
      CreateResult live =
          createBlock(source, false, later ? laterLayout::version9Size : layout::blockSize);
      ASSERT_TRUE(live.block) << live.message;
      BlockWriter writer(live.block->data(), at);
      writer.beginWrite();
      writer.setInt32(at.gameState, 1);
      writer.setFloat(at.rpm, 1234.5f);
      writer.setParticipantName(3, "Zo\xEB");
      writer.endWrite();
      std::string errors;
      std::vector<std::string> arguments{"--record", recording, "--from",    source,
                                         "--rate",   "50",      "--seconds", "0.2"};
      if (later) arguments.insert(arguments.end(), {"--layout", "later"});
      EXPECT_EQ(runToEnd(arguments, &errors), 0) << errors;
    }
    // 0.2 s at 50 samples a second.
    RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(recording, error)) << error;
    EXPECT_EQ(reader.kind(), kind);
    int count = 0;
    while (reader.next(error)) ++count;
    EXPECT_EQ(count, 10);

    ChildProcess sim = startSim({"--replay", recording, "--block-name", target, "--hold"}, folder);
    auto replayed = [&](const ProgramView& program) {
      return SharedMemory(program.view()->data(), at);
    };
    ASSERT_TRUE(waitFor([&] {
      ProgramView program(target);
      return program.view() && replayed(program).gameState() == 1;
    }));
    ProgramView program(target);
    EXPECT_EQ(replayed(program).rpm(), 1234.5f);
    const ParticipantInfo record(program.view()->data() + BlockWriter::participantOffset(3));
    EXPECT_EQ(record.nameByte(2), '\xEB');
    sim.signal(SIGINT);
    EXPECT_EQ(sim.waitForExit(bound), 0);
    EXPECT_FALSE(test::blockExists(target));
  }
}

// The block the tool records may shrink or go at any moment (the game ends): the recording
// then ends by itself, whole, and the tool never reads past the end of its mapping.
TEST(SimBinary, ARecordingEndsWholeWhenItsBlockShrinksOrGoes) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> end;
  } endings[] = {
      {"shrunk to nothing",
       [](const std::string& name) {
         const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::ftruncate(fd, 0), 0);
         ::close(fd);
       }},
      {"removed", [](const std::string& name) { ::shm_unlink(("/" + name).c_str()); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    const TempFolder folder;
    const std::string source = uniqueBlockName("-source");
    const std::string recording = (folder / "live.rec").string();
    CreateResult live = createBlock(source, false);
    ASSERT_TRUE(live.block) << live.message;
    BlockWriter(live.block->data()).setInt32(layout::gameState, 2);
    ChildProcess sim = startSim({"--record", recording, "--from", source, "--rate", "50"}, folder);
    std::this_thread::sleep_for(300ms);
    ending.end(source);
    EXPECT_EQ(sim.waitForExit(bound), 0) << sim.errors();
    EXPECT_NE(sim.errors().find("went away"), std::string::npos) << sim.errors();

    RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(recording, error)) << error;
    int count = 0;
    while (reader.next(error)) ++count;
    EXPECT_GE(count, 5) << "the samples before the end are kept";
    EXPECT_TRUE(error.empty()) << error;
  }
}

TEST(SimBinary, ExitCodesForUsageAndRuntimeFailures) {
  const TempFolder folder;
  const std::string name = uniqueBlockName();
  const std::string badScenario = writeScenario(folder, "0 gameState 1\n5 nosuch 1\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string stderrPart;
  };
  const std::vector<Case> cases{
      {{"--help"}, 0, ""},
      {{"--bogus"},
       2,
       "unknown argument: --bogus\nTry 'tachyra-sim --help' for more information.\n"},
      {{"--version"}, 0, ""},
      {{"--speed", "0"}, 2, "--speed"},
      {{"--scenario"}, 2, "needs a file"},
      {{"--demo", "--replay", "x"}, 2, "one of"},
      {{"--record", "x", "--from", name}, 2, "--rate"},
      {{"--rate", "10"}, 2, "go with --record"},
      {{"--scenario", badScenario, "--hold", "--loop"}, 2, "exclude"},
      {{"--block-name", "a/b"}, 2, "without '/'"},
      {{"--layout", "second"}, 2, "first or later"},
      {{"--tear", "5"}, 2, "--layout later"},
      {{"--layout", "later", "--tear", "0"}, 2, "1 to 1000"},
      {{"--replay", "x", "--layout", "later"}, 2, "layout of its recording"},
      {{"--record", "x", "--from", name, "--rate", "10", "--tear", "5"}, 2, "do not apply"},
      {{"--block-name", name, "--scenario", (folder / "none.txt").string()}, 1, "cannot read"},
      {{"--block-name", name, "--scenario", badScenario}, 1, ":2: unknown field"},
      {{"--block-name", name, "--replay", badScenario}, 1, "not a recording"},
      {{"--record", (folder / "r.rec").string(), "--from", name, "--rate", "10"}, 1, "no block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
    std::string errors;
    EXPECT_EQ(runToEnd(c.args, &errors), c.code);
    EXPECT_NE(errors.find(c.stderrPart), std::string::npos) << errors;
  }
  EXPECT_FALSE(test::blockExists(name));  // a bad source never shows a block
}

}  // namespace
}  // namespace tachyra::sim
