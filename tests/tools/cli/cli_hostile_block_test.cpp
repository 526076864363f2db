// tachyra-cli against a block that another program cuts short, removes or replaces mid-race:
// the run ends as at the end of a game, with the reset frame last and the game's exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/link/stand_in_board.h"
#include "support/own_block.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::ChildProcess;
using test_support::OwnBlock;
using test_support::PtyPair;
using test_support::StandInBoard;
using test_support::TempFolder;
using Ms = std::chrono::milliseconds;

constexpr char oneModuleConfig[] = "COM3\r\nMetric\r\nGear\r\n1\r\n95\r\n5\r\n";
const std::string runningStatus = "status\tGame is running.\\nArduino connected.\\nWelcome Tester";

void resize(const OwnBlock& block, off_t size) {
  const int fd = ::shm_open(("/" + block.name()).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// A fresh block under the name, as a restarted game makes it, its game still running.
void makeAnew(const OwnBlock& block) {
  const std::string path = "/" + block.name();
  ASSERT_EQ(::shm_unlink(path.c_str()), 0);
  const int fd = ::shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(layout::blockSize)), 0);
  void* bytes = ::mmap(nullptr, layout::blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(bytes, MAP_FAILED);
  const std::int32_t running = 1;
  std::memcpy(static_cast<std::byte*>(bytes) + layout::gameState, &running, sizeof running);
  ::munmap(bytes, layout::blockSize);
  ::close(fd);
}

struct Change {
  const char* what;
  std::function<void(const OwnBlock&)> apply;
};

class CliHostileBlock : public testing::TestWithParam<Change> {};

TEST_P(CliHostileBlock, EndsAsAtTheEndOfTheGameWithTheResetFrameLast) {
  TempFolder folder;
  PtyPair pty;
  StandInBoard board{pty};
  OwnBlock block;
  test_support::writeBytes(folder / "config.cfg", oneModuleConfig);
  block.startRace();
  ChildProcess cli(TACHYRA_CLI_PATH, {"--port", pty.slavePath(), "--block-name", block.name()},
                   folder.path(),
                   {.environment = {"XDG_RUNTIME_DIR=" + folder.path().string(), "LANG=C.UTF-8"},
                    .environmentOnly = true,
                    .errors = folder / "stderr.txt"});
  ASSERT_TRUE(cli.waitForLine(runningStatus, Ms(8000))) << cli.errors();
  ASSERT_TRUE(board.waitUntil([](const auto& frames) { return frames.size() >= 4; }, Ms(4000)));

  GetParam().apply(block);

  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code) << "still running after the block changed";
  EXPECT_EQ(*code, 0) << cli.errors();
  EXPECT_EQ(cli.lines().back(), "status\tSuccessful disconnected.");
  EXPECT_EQ(board.frames().back().text, resetFrame(0));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CliHostileBlock,
    testing::Values(Change{"TruncatedToNothing", [](const OwnBlock& b) { resize(b, 0); }},
                    Change{"TruncatedToOnePage", [](const OwnBlock& b) { resize(b, 4096); }},
                    Change{"Removed",
                           [](const OwnBlock& b) {
                             ASSERT_EQ(::shm_unlink(("/" + b.name()).c_str()), 0);
                           }},
                    Change{"MadeAnew", makeAnew}),
    [](const testing::TestParamInfo<Change>& change) { return std::string(change.param.what); });

}  // namespace
}  // namespace tachyra
