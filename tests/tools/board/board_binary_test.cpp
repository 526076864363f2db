// The program itself over its own pseudo-terminal: started as a child with a runtime folder of
// its own, opened through its published link with the core's serial port.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using test_support::ChildProcess;

// tachyra-board as a child with a runtime folder of its own: stdin and stdout are pipes (so it
// reads commands and prints one line per frame), stderr goes to a file of each start's own for
// the failure messages.
ChildProcess startBoard(const fs::path& runtime, const std::vector<std::string>& arguments) {
  static std::atomic<int> started{0};
  return ChildProcess(TACHYRA_BOARD_PATH, arguments, runtime,
                      {.environment = {"XDG_RUNTIME_DIR=" + runtime.string()},
                       .errors = runtime / ("board-" + std::to_string(started++) + ".err")});
}

// The next line the board prints, or none when none came within the time.
std::optional<std::string> readLine(ChildProcess& board) {
  return board.nextLine(Ms(3000));
}

// Reads lines until one starts with the prefix; none when the time ran out first.
std::optional<std::string> readLineStartingWith(ChildProcess& board, std::string_view prefix) {
  const auto deadline = Clock::now() + Ms(3000);
  while (Clock::now() < deadline) {
    const auto line = board.nextLine(std::chrono::duration_cast<Ms>(deadline - Clock::now()));
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

class BoardBinary : public ::testing::Test {
 protected:
  fs::path linkFor(const std::string& name) const {
    return runtime.path() / "tachyra" / "ports" / name;
  }

  std::unique_ptr<SerialPort> openPort(const std::string& path) {
    auto port = makeSystemSerialPort();
    port->open(path);
    port->setReadTimeoutMs(2000);
    port->setWriteTimeoutMs(2000);
    return port;
  }

  test_support::TempFolder runtime;
};

TEST_F(BoardBinary, AnswersOverItsLinkAndRemovesItOnSigint) {
  ChildProcess board = startBoard(runtime.path(), {"--name", "binary-one"});
  const auto portLine = readLine(board);
  ASSERT_TRUE(portLine) << board.errors();
  EXPECT_EQ(*portLine, linkFor("binary-one").string());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(*portLine)));
  EXPECT_EQ(fs::status(linkFor("binary-one").parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  auto port = openPort(*portLine);
  port->write(";VER;");
  EXPECT_EQ(port->readLine(), "1.3.2;1;");

  ASSERT_TRUE(board.write("press 3\n"));
  EXPECT_EQ(readLineStartingWith(board, "held "), "held 3");
  port->write(";state1;CC7512    ;DD123   ;AA00005;BB3;");
  EXPECT_EQ(port->readLine(), "3");
  // The start frame wants nothing; the keep-alive that follows it gets the buttons.
  port->write(";state1;AA;");
  port->write(";state1;");
  EXPECT_EQ(port->readLine(), "3");

  const auto shown = readLineStartingWith(board, "running");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("CC[7512    ]"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("shift [#####---] 5"), std::string::npos) << *shown;
  EXPECT_EQ(readLine(board), "start | leds \"\" | reply -");

  port->close();
  board.signal(SIGINT);
  EXPECT_EQ(board.waitForExit(Ms(3000)), 0) << board.errors();
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-one"))));
}

TEST_F(BoardBinary, TwoModulesLogAndHangUp) {
  const fs::path log = runtime / "board.log";
  ChildProcess board = startBoard(runtime.path(), {"--name", "binary-two", "--modules", "2",
                                                   "--log", log.string(), "--hang-up-after", "3"});
  const auto portLine = readLine(board);
  ASSERT_TRUE(portLine) << board.errors();
  ASSERT_TRUE(board.write("press 2 3 1\n"));
  EXPECT_EQ(readLineStartingWith(board, "held "), "held 2:3:1");

  auto port = openPort(*portLine);
  port->write(";VER;");
  EXPECT_EQ(port->readLine(), "1.3.2;2;");
  port->write(";state1;CC  L7    ;DD87   ;AA00010;BB-1;FF  P3    ;EE 85*    ;");
  EXPECT_EQ(port->readLine(), "2:3:1");
  port->write(";state1;");  // the third frame: the board goes away without answering
  EXPECT_EQ(board.waitForExit(Ms(3000)), 0) << board.errors();
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-two"))));
  EXPECT_THROW(port->readLine(), PortError);

  const std::string written = test_support::readBytes(log);
  EXPECT_NE(written.find(" in ;VER;\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" out 1.3.2;2;\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" out 2:3:1\n"), std::string::npos) << written;
  EXPECT_EQ(written.find(" out 2:3:1\n"), written.rfind(" out 2:3:1\n")) << written;
}

// Whether the process has stopped on SIGSTOP, as /proc tells it.
bool hasStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t afterName = line.rfind(')');
  return afterName != std::string::npos && line.size() > afterName + 2 &&
         line[afterName + 2] == 'T';
}

// A board that is stopped while a frame waits for it, as on a busy machine where the program
// wrote its last frame just before the stop came: the frame is still logged and answered.
TEST_F(BoardBinary, TheFramesWrittenBeforeTheStopAreStillTaken) {
  for (const int stop : {SIGTERM, 0}) {
    SCOPED_TRACE(stop == 0 ? "quit" : "SIGTERM");
    const fs::path log = runtime / ("stop-" + std::to_string(stop) + ".log");
    ChildProcess board = startBoard(
        runtime.path(), {"--name", "binary-stop-" + std::to_string(stop), "--log", log.string()});
    const auto portLine = readLine(board);
    ASSERT_TRUE(portLine) << board.errors();
    auto port = openPort(*portLine);
    board.signal(SIGSTOP);
    ASSERT_TRUE(ChildProcess::waitUntil([&] { return hasStopped(board.pid()); }, Ms(10000)));
    port->write(";state1;CC7512    ;DD123   ;AA00005;BB3;");
    if (stop != 0) {
      board.signal(stop);
    } else {
      ASSERT_TRUE(board.write("quit\n"));
    }
    board.signal(SIGCONT);
    EXPECT_EQ(board.waitForExit(Ms(10000)), 0) << board.errors();
    const std::string written = test_support::readBytes(log);
    EXPECT_NE(written.find(" in ;state1;CC7512    ;DD123   ;AA00005;BB3;\n"), std::string::npos)
        << written;
  }
}

TEST_F(BoardBinary, RefusesANameInUseAndBadUsage) {
  ChildProcess first = startBoard(runtime.path(), {"--name", "binary-taken"});
  ASSERT_TRUE(readLine(first)) << first.errors();
  ChildProcess second = startBoard(runtime.path(), {"--name", "binary-taken"});
  EXPECT_EQ(second.waitForExit(Ms(3000)), 1) << second.errors();
  EXPECT_TRUE(fs::exists(linkFor("binary-taken")));  // still the first board's

  ChildProcess usage = startBoard(runtime.path(), {"--modules", "3"});
  EXPECT_EQ(usage.waitForExit(Ms(3000)), 2) << usage.errors();

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(Ms(3000)), 0) << first.errors();
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-taken"))));
}

}  // namespace
}  // namespace tachyra
