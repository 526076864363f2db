// A program of the project run as a child process for end-to-end tests: its standard input is
// a pipe the test writes to, its standard output goes to a file the test reads, and every wait
// for it is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tachyra::test_support {

class ChildProcess {
 public:
  // Starts `program` with `arguments` in `folder`, with the variables of `environment` set
  // (NAME=VALUE) on top of the test's own.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder, const std::filesystem::path& output,
               const std::vector<std::string>& environment = {})
      : output_(output) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Emptied here, before the child exists: a wait for output that starts at once must not
    // see what an earlier child left in the same file.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
      ::close(input[0]);
      ::close(input[1]);
      throw std::runtime_error("cannot create " + output.string());
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(out);
    input_ = input[1];
  }
  ~ChildProcess() {
    if (input_ >= 0) ::close(input_);
    if (!exitCode_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write(const std::string& text) {
    [[maybe_unused]] const auto written = ::write(input_, text.data(), text.size());
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }

  // The exit code once the child has ended within `limit`; none if it has not (or was killed
  // by a signal: then -signal).
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exitCode_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
  }

  std::string output() const {
    std::ifstream in(output_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Waits, boundedly, until the output holds `text`.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return output().find(text) != std::string::npos; }, limit);
  }

  static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> exitCode_;
};

}  // namespace tachyra::test_support
