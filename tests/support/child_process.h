// A program run as a child process for end-to-end tests. Its standard input is a pipe the test
// writes to; its standard output goes to a file the test reads, or to a pipe the test reads line
// by line; its standard error goes with the output or to a file of its own. Every wait is
// bounded, and a child still running when its object goes is killed and reaped. POSIX only.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tachyra::test_support {

class ChildProcess {
 public:
  using Ms = std::chrono::milliseconds;

  struct Options {
    // NAME=VALUE settings, on top of the test's own environment unless `environmentOnly`.
    std::vector<std::string> environment = {};
    // The child sees `environment` and nothing else, so that nothing of the test's own
    // surroundings (its runtime folder, its display) leaks into it.
    bool environmentOnly = false;
    // Standard output to this file, emptied first; with none, to a pipe read through lines(),
    // nextLine() and waitForLine().
    std::filesystem::path output = {};
    // Standard error to this file of its own, emptied first; with none, with standard output.
    std::filesystem::path errors = {};
  };

  // Starts `program` with `arguments` in `folder`. Throws when it cannot be started: a program
  // that is missing or cannot run is a broken test set-up, not an exit code to compare.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder, Options options)
      : output_(std::move(options.output)), errors_(std::move(options.errors)) {
    // Everything the child needs is built here: between fork and exec only async-signal-safe
    // calls are allowed, since the test has threads running (a stand-in board, a worker) that
    // may hold the allocator's lock at the moment of the fork.
    std::vector<std::string> argumentStrings{program.string()};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings = mergedEnvironment(options);
    std::vector<char*> envp;
    for (std::string& variable : environmentStrings) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string folderText = folder.string();
    sigset_t noSignals;
    sigemptyset(&noSignals);

    Descriptors fds;
    makePipe(fds.input);
    if (output_.empty()) {
      makePipe(fds.output);
    } else {
      // Emptied here, before the child exists: a wait for output that starts at once must not
      // see what an earlier child left in the same file.
      fds.outputFile = openForWriting(output_);
    }
    if (!errors_.empty()) fds.errorFile = openForWriting(errors_);
    // The child reports a failure to start through this pipe; its end closes on a good exec.
    makePipe(fds.report);
    const int childOutput = output_.empty() ? fds.output[1] : fds.outputFile;
    const int childErrors = errors_.empty() ? childOutput : fds.errorFile;

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
      ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
      int failedStep = 0;
      if (::dup2(fds.input[0], STDIN_FILENO) < 0 || ::dup2(childOutput, STDOUT_FILENO) < 0 ||
          ::dup2(childErrors, STDERR_FILENO) < 0) {
        failedStep = 1;
      } else if (::chdir(folderText.c_str()) != 0) {
        failedStep = 2;
      } else {
        ::execve(argv[0], argv.data(), envp.data());
        failedStep = 3;
      }
      const int report[2] = {failedStep, errno};
      [[maybe_unused]] const auto written = ::write(fds.report[1], report, sizeof report);
      ::_exit(127);
    }
    ::close(fds.report[1]);
    fds.report[1] = -1;
    const std::string failure = startFailure(fds.report[0]);
    if (!failure.empty()) {
      reap(true);
      throw std::runtime_error("cannot run " + program.string() + ": " + failure);
    }
    input_ = fds.input[1];
    fds.input[1] = -1;
    // The test's ends never block: every wait on them has a time limit of its own.
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    if (output_.empty()) {
      fromChild_ = fds.output[0];
      fds.output[0] = -1;
      ::fcntl(fromChild_, F_SETFL, O_NONBLOCK);
    }
  }

  // Standard output and error together in the file `output`.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder, const std::filesystem::path& output,
               const std::vector<std::string>& environment = {})
      : ChildProcess(program, arguments, folder,
                     Options{.environment = environment, .output = output}) {}

  ~ChildProcess() {
    closeInput();
    reap(true);
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `text` to the child's standard input within the time; false when the child
  // does not take it (it has closed its input or ended, or its pipe stayed full).
  bool write(std::string_view text, Ms within = Ms(3000)) {
    if (input_ < 0) return false;
    // A child that has gone must fail the write, not end the test by SIGPIPE: the signal is
    // held for this thread while writing, and one the write raised is taken back.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool alreadyPending = isPending(SIGPIPE);
    const auto deadline = Clock::now() + within;
    bool brokenPipe = false;
    while (!text.empty()) {
      const ssize_t count = ::write(input_, text.data(), text.size());
      if (count > 0) {
        text.remove_prefix(static_cast<std::size_t>(count));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) {
        pollfd writable{input_, POLLOUT, 0};
        const int left = millisecondsUntil(deadline);
        if (left > 0 && ::poll(&writable, 1, left) >= 0) continue;
      }
      brokenPipe = count < 0 && errno == EPIPE;
      break;
    }
    if (brokenPipe && !alreadyPending) {
      const timespec now{0, 0};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return text.empty();
  }

  // The child reads the end of its input.
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Sends a signal, unless the child has ended and been reaped: its process id may then be
  // another process's.
  pid_t pid() const { return pid_; }

  void signal(int number) const {
    if (!exitCode_) ::kill(pid_, number);
  }

  // The exit code once the child has ended within `within` (for an end by a signal, minus the
  // signal's number); none while it is still running.
  std::optional<int> waitForExit(Ms within) {
    const auto deadline = Clock::now() + within;
    while (!exitCode_ && !reap(false)) {
      const int left = millisecondsUntil(deadline);
      if (left <= 0) return std::nullopt;
      // A child writing to a pipe nobody empties would never end: its output is read meanwhile.
      if (fromChild_ >= 0) {
        readAvailable(Ms(std::min(left, 10)));
      } else {
        std::this_thread::sleep_for(Ms(std::min(left, 10)));
      }
    }
    while (readAvailable(Ms(0))) {
    }
    return exitCode_;
  }

  // All that the output file holds so far.
  std::string output() const { return readFile(output_); }
  // All that the error file holds so far; empty when standard error goes with the output.
  std::string errors() const { return errors_.empty() ? std::string() : readFile(errors_); }

  // Waits until the output file holds `text`.
  bool waitForOutput(const std::string& text, Ms within) const {
    return waitUntil([&] { return output().find(text) != std::string::npos; }, within);
  }

  // For output through a pipe: the complete lines printed so far, without their line feeds.
  const std::vector<std::string>& lines() {
    while (readAvailable(Ms(0))) {
    }
    return lines_;
  }

  // For output through a pipe: the next line not yet taken by nextLine(), waiting for it; none
  // when none came within the time or the output ended.
  std::optional<std::string> nextLine(Ms within) {
    const auto deadline = Clock::now() + within;
    while (next_ == lines_.size()) {
      const int left = millisecondsUntil(deadline);
      if (left <= 0 || !readAvailable(Ms(left))) return std::nullopt;
    }
    return lines_[next_++];
  }

  // For output through a pipe: true once a line equal to `line` has been printed after the
  // first `from` lines; `at` receives its index.
  bool waitForLine(std::string_view line, Ms within, std::size_t from = 0,
                   std::size_t* at = nullptr) {
    const auto deadline = Clock::now() + within;
    for (std::size_t n = from;; ++n) {
      while (n >= lines_.size()) {
        const int left = millisecondsUntil(deadline);
        if (left <= 0 || !readAvailable(Ms(left))) return false;
      }
      if (lines_[n] == line) {
        if (at != nullptr) *at = n;
        return true;
      }
    }
  }

  static bool waitUntil(const std::function<bool()>& condition, Ms within) {
    const auto deadline = Clock::now() + within;
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(Ms(10));
    }
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The descriptors of a start, closed on every way out of the constructor.
  struct Descriptors {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int report[2] = {-1, -1};
    int outputFile = -1;
    int errorFile = -1;
    Descriptors() = default;
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    ~Descriptors() {
      for (const int fd : {input[0], input[1], output[0], output[1], report[0], report[1],
                           outputFile, errorFile}) {
        if (fd >= 0) ::close(fd);
      }
    }
  };

  // Close-on-exec, so that no other child holds an end open and keeps this one from seeing the
  // end of its input; dup2 clears the flag on the child's own copies.
  static void makePipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }

  static int openForWriting(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    return fd;
  }

  static std::vector<std::string> mergedEnvironment(const Options& options) {
    std::vector<std::string> merged;
    if (!options.environmentOnly) {
      for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        const std::string_view name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& setting : options.environment) {
          replaced = replaced || std::string_view(setting).starts_with(name);
        }
        if (!replaced) merged.emplace_back(text);
      }
    }
    merged.insert(merged.end(), options.environment.begin(), options.environment.end());
    return merged;
  }

  // What kept the child from running its program, empty once it does.
  static std::string startFailure(int report) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      pollfd readable{report, POLLIN, 0};
      const int left = millisecondsUntil(deadline);
      const int ready = left > 0 ? ::poll(&readable, 1, left) : 0;
      if (ready > 0) break;
      if (ready == 0) return "it did not start within 10 s";
      if (errno != EINTR) return "poll: " + std::string(std::strerror(errno));
    }
    int failure[2] = {0, 0};
    ssize_t count;
    do {
      count = ::read(report, failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    if (count == 0) return {};
    static const char* const steps[] = {"", "dup2", "chdir", "execve"};
    const int step = failure[0] >= 1 && failure[0] <= 3 ? failure[0] : 0;
    return std::string(steps[step]) + ": " + std::strerror(failure[1]);
  }

  // Whether the child has ended and been reaped; with `force`, it is killed first if need be.
  bool reap(bool force) {
    if (exitCode_) return true;
    if (force) ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &status, force ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
  }

  // Reads what came within the time into lines; false when nothing came or nothing more can.
  bool readAvailable(Ms within) {
    if (fromChild_ < 0) return false;
    pollfd readable{fromChild_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&readable, 1, static_cast<int>(within.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    bool any = false;
    char chunk[4096];
    for (;;) {
      const ssize_t count = ::read(fromChild_, chunk, sizeof chunk);
      if (count > 0) {
        pending_.append(chunk, static_cast<std::size_t>(count));
        any = true;
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count == 0 || errno != EAGAIN) {
        // The end of the output: no later wait polls a pipe that can bring nothing.
        ::close(fromChild_);
        fromChild_ = -1;
      }
      break;
    }
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    return any;
  }

  static bool isPending(int number) {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, number) == 1;
  }

  static int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<decltype(left)>(left, 60000));
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path output_;
  std::filesystem::path errors_;
  pid_t pid_ = -1;
  int input_ = -1;
  int fromChild_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::optional<int> exitCode_;
};

}  // namespace tachyra::test_support
