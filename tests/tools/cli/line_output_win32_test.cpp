// The bridge's output thread on Windows, over a pipe nobody reads: its end leaves the stuck
// writer behind within the same bound as on Linux, and the process then exits. The process is a
// child (this test program again, running the disabled case below), so a hang shows as a child
// that did not end within a generous bound instead of a test that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "line_output.h"

namespace tachyra::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of the child.
constexpr int endWaited = 3;
constexpr int noPipe = 4;

// The child: a pipe whose reading end it holds and never reads, far more lines than the pipe
// holds, the end of the output, then the process's own exit with the writer still in its write.
TEST(LineOutputWin32Child, DISABLED_FillsAPipeNobodyReadsAndExits) {
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!::CreatePipe(&reading, &writing, nullptr, 4096)) std::_Exit(noPipe);
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_WRONLY | _O_BINARY);
  if (fd < 0) std::_Exit(noPipe);
  const auto start = Clock::now();
  {
    LineOutput output(fd);
    for (std::size_t n = 0; n < 2 * LineOutput::maxQueuedLines; ++n) {
      output.print("status\tline " + std::to_string(n) + std::string(100, '.'));
    }
  }
  if (Clock::now() - start > LineOutput::flushLimit + std::chrono::seconds(1)) {
    std::_Exit(endWaited);
  }
  std::exit(0);
}

TEST(LineOutputWin32, AReaderThatTakesNothingHoldsUpNeitherTheEndNorTheExit) {
  char self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string command =
      std::string("\"") + self +
      "\" --gtest_also_run_disabled_tests "
      "--gtest_filter=LineOutputWin32Child.DISABLED_FillsAPipeNobodyReadsAndExits";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &child))
      << ::GetLastError();
  ::CloseHandle(child.hThread);
  // Far beyond the end's own bound (flushLimit and a little), for a busy machine.
  const DWORD waited = ::WaitForSingleObject(child.hProcess, 30000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(child.hProcess, 1);
  DWORD code = 1;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the process did not exit: its exit waited for the writer";
  EXPECT_NE(code, static_cast<DWORD>(endWaited)) << "the end waited for the reader";
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace tachyra::cli
