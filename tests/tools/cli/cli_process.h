// tachyra-cli run as a child process in a working folder of its own, its standard output read
// line by line. Every wait is bounded; a child still running at the end is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tachyra::test_support {

class CliProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  // Runs the program with `arguments` in `folder`, with XDG_RUNTIME_DIR set to the folder, so
  // that it sees no virtual ports but the test's own. Standard error goes to "stderr.txt".
  CliProcess(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    std::vector<std::string> strings;
    strings.push_back(TACHYRA_CLI_PATH);
    for (std::string& argument : arguments) strings.push_back(std::move(argument));
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.string(), "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string folderText = folder.string();
    const std::string errorPath = (folder / "stderr.txt").string();

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // Only async-signal-safe calls between fork and exec: the test has threads running.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::chdir(folderText.c_str()) != 0 || error < 0) ::_exit(127);
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::dup2(error, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    out_ = pipeEnds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~CliProcess() {
    if (!exitCode_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(out_);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void signal(int number) const { ::kill(pid_, number); }

  // The lines printed so far, without their line feeds.
  const std::vector<std::string>& lines() {
    readAvailable(Ms(0));
    return lines_;
  }

  // True once a line equal to `line` has been printed after the first `from` lines; `at`
  // receives its index.
  bool waitForLine(std::string_view line, Ms within, std::size_t from = 0,
                   std::size_t* at = nullptr) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      for (std::size_t n = from; n < lines_.size(); ++n) {
        if (lines_[n] == line) {
          if (at) *at = n;
          return true;
        }
      }
      const auto left = std::chrono::ceil<Ms>(deadline - Clock::now());
      if (left.count() <= 0 || !readAvailable(left)) return false;
    }
  }

  // The exit code once the program has ended within the time; -1 for an end by a signal.
  std::optional<int> waitForExit(Ms within) {
    const auto deadline = Clock::now() + within;
    while (!exitCode_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(Ms(10));
    }
    readAvailable(Ms(0));
    return exitCode_;
  }

 private:
  // Reads what has come within the time; false when nothing more can come or the time ran out.
  bool readAvailable(Ms within) {
    pollfd watched{out_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(within.count()));
    if (ready <= 0) return false;
    bool any = false;
    char chunk[4096];
    for (;;) {
      const ssize_t count = ::read(out_, chunk, sizeof chunk);
      if (count <= 0) break;
      pending_.append(chunk, static_cast<std::size_t>(count));
      any = true;
    }
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    return any;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::optional<int> exitCode_;
};

}  // namespace tachyra::test_support
