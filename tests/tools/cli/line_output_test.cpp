// The bridge's output thread over a real pipe: lines in order to a reader, and a reader that
// takes nothing holding up neither the printing nor the end.
#include "line_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tachyra::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // What the pipe holds now, without waiting.
  std::string drain() const {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char chunk[4096];
    for (ssize_t count; (count = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
  }
  int fds[2];
};

TEST(LineOutput, WritesEachLineWholeAndInOrder) {
  Pipe pipe;
  {
    LineOutput output(pipe.fds[1]);
    output.print("status\tWaiting for Game");
    output.print(std::string(1000, 'a'));
    output.print("message\tx");
  }
  EXPECT_EQ(pipe.drain(), "status\tWaiting for Game\n" + std::string(1000, 'a') + "\nmessage\tx\n");
}

TEST(LineOutput, AReaderThatTakesNothingHoldsUpNeitherPrintingNorTheEnd) {
  Pipe pipe;
  ::fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096);
  const auto start = Clock::now();
  {
    LineOutput output(pipe.fds[1]);
    // Far more than the pipe holds, and more than is kept.
    for (std::size_t n = 0; n < 2 * LineOutput::maxQueuedLines; ++n) {
      output.print("status\tline " + std::to_string(n));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "printing waited for the reader";
  }
  EXPECT_LT(Clock::now() - start, LineOutput::flushLimit + std::chrono::seconds(1))
      << "the end waited for the reader";
  // What went out is whole lines in the order printed; those the reader had no room for went.
  const std::string taken = pipe.drain();
  ASSERT_FALSE(taken.empty());
  EXPECT_TRUE(taken.ends_with("\n"));
  long previous = -1;
  for (std::size_t at = 0; at < taken.size(); at = taken.find('\n', at) + 1) {
    ASSERT_EQ(taken.compare(at, 12, "status\tline "), 0) << taken.substr(at, 20);
    const long number = std::stol(taken.substr(at + 12));
    EXPECT_GT(number, previous);
    previous = number;
  }
}

}  // namespace
}  // namespace tachyra::cli
