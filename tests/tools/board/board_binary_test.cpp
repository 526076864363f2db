// The program itself over its own pseudo-terminal: started as a child with a runtime folder of
// its own, opened through its published link with the core's serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// tachyra-board as a child: stdin and stdout are pipes (so it reads commands and prints one
// line per frame), stderr is dropped. A child left running is killed.
class BoardProcess {
 public:
  BoardProcess(const fs::path& runtime, const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(TACHYRA_BOARD_PATH)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(TACHYRA_BOARD_PATH, argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    toBoard_ = input[1];
    fromBoard_ = output[0];
  }
  ~BoardProcess() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toBoard_ >= 0) ::close(toBoard_);
    if (fromBoard_ >= 0) ::close(fromBoard_);
  }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line the board prints, or none when none came within the time.
  std::optional<std::string> readLine(Ms within = Ms(3000)) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
      pollfd watched{fromBoard_, POLLIN, 0};
      if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[1024];
      const ssize_t count = ::read(fromBoard_, chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Reads lines until one starts with the prefix; none when the time ran out first.
  std::optional<std::string> readLineStartingWith(std::string_view prefix, Ms within = Ms(3000)) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      const auto line = readLine(std::chrono::duration_cast<Ms>(deadline - Clock::now()));
      if (!line) return std::nullopt;
      if (line->starts_with(prefix)) return line;
    }
    return std::nullopt;
  }

  bool send(std::string_view text) {
    return ::write(toBoard_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void signal(int number) { ::kill(pid_, number); }

  // The exit code once the child has ended within the time; -1 for an end by a signal.
  std::optional<int> waitForExit(Ms within = Ms(3000)) {
    const auto deadline = Clock::now() + within;
    while (!exitCode_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (Clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(Ms(5));
      }
    }
    return exitCode_;
  }

 private:
  pid_t pid_ = -1;
  int toBoard_ = -1;
  int fromBoard_ = -1;
  std::string buffered_;
  std::optional<int> exitCode_;
};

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
  BoardProcess board(runtime.path(), {"--name", "binary-one"});
  ASSERT_TRUE(board.started());
  const auto portLine = board.readLine();
  ASSERT_TRUE(portLine);
  EXPECT_EQ(*portLine, linkFor("binary-one").string());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(*portLine)));
  EXPECT_EQ(fs::status(linkFor("binary-one").parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  auto port = openPort(*portLine);
  port->write(";VER;");
  EXPECT_EQ(port->readLine(), "1.3.2;1;");

  ASSERT_TRUE(board.send("press 3\n"));
  EXPECT_EQ(board.readLineStartingWith("held "), "held 3");
  port->write(";state1;CC7512    ;DD123   ;AA00005;BB3;");
  EXPECT_EQ(port->readLine(), "3");
  // The start frame wants nothing; the keep-alive that follows it gets the buttons.
  port->write(";state1;AA;");
  port->write(";state1;");
  EXPECT_EQ(port->readLine(), "3");

  const auto shown = board.readLineStartingWith("running");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("CC[7512    ]"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("shift [#####---] 5"), std::string::npos) << *shown;
  EXPECT_EQ(board.readLine(), "start | leds \"\" | reply -");

  port->close();
  board.signal(SIGINT);
  EXPECT_EQ(board.waitForExit(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-one"))));
}

TEST_F(BoardBinary, TwoModulesLogAndHangUp) {
  const fs::path log = runtime / "board.log";
  BoardProcess board(runtime.path(), {"--name", "binary-two", "--modules", "2", "--log",
                                      log.string(), "--hang-up-after", "3"});
  ASSERT_TRUE(board.started());
  const auto portLine = board.readLine();
  ASSERT_TRUE(portLine);
  ASSERT_TRUE(board.send("press 2 3 1\n"));
  EXPECT_EQ(board.readLineStartingWith("held "), "held 2:3:1");

  auto port = openPort(*portLine);
  port->write(";VER;");
  EXPECT_EQ(port->readLine(), "1.3.2;2;");
  port->write(";state1;CC  L7    ;DD87   ;AA00010;BB-1;FF  P3    ;EE 85*    ;");
  EXPECT_EQ(port->readLine(), "2:3:1");
  port->write(";state1;");  // the third frame: the board goes away without answering
  EXPECT_EQ(board.waitForExit(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-two"))));
  EXPECT_THROW(port->readLine(), PortError);

  const std::string written = test_support::readBytes(log);
  EXPECT_NE(written.find(" in ;VER;\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" out 1.3.2;2;\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" out 2:3:1\n"), std::string::npos) << written;
  EXPECT_EQ(written.find(" out 2:3:1\n"), written.rfind(" out 2:3:1\n")) << written;
}

TEST_F(BoardBinary, RefusesANameInUseAndBadUsage) {
  BoardProcess first(runtime.path(), {"--name", "binary-taken"});
  ASSERT_TRUE(first.readLine());
  BoardProcess second(runtime.path(), {"--name", "binary-taken"});
  EXPECT_EQ(second.waitForExit(), 1);
  EXPECT_TRUE(fs::exists(linkFor("binary-taken")));  // still the first board's

  BoardProcess usage(runtime.path(), {"--modules", "3"});
  EXPECT_EQ(usage.waitForExit(), 2);

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkFor("binary-taken"))));
}

}  // namespace
}  // namespace tachyra
