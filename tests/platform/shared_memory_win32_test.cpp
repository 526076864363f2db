// The Win32 system over real named file mappings. Each test makes its own mapping under a name
// of its own, never the simulator's, so tests can run side by side and beside a bridge.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "telemetry/mapped_block.h"
#include "telemetry/sample_fields.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;

// The variable that names the block to the writer process, and the word the reader writes
// back to say it has seen a value.
constexpr char writerBlockVariable[] = "TACHYRA_TEST_WRITER_BLOCK";
constexpr std::size_t acknowledgedOffset = layout::blockSize - 4;
constexpr std::int32_t writerSteps = 20;

std::string uniqueName(const std::string& tag = "") {
  static int count = 0;
  return "tachyra-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) +
         tag;
}

bool handleIsOpen(std::intptr_t handle) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

// Whether every page of the block's view at `base` is still mapped into this process.
bool viewIsMapped(const std::byte* base) {
  for (std::size_t offset = 0; offset < layout::blockSize; offset += 4096) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(base + offset, &info, sizeof info) != sizeof info) return false;
    if (info.State != MEM_COMMIT || info.Type != MEM_MAPPED) return false;
  }
  return true;
}

// Waits up to `limit` for `done`; gives whether it came true.
template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// A mapping in the paging file that the test creates, writes through its own view and closes
// again; with its handle closed, the name is gone.
class TestMapping {
 public:
  explicit TestMapping(std::size_t size) : name_(uniqueName()) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(size), name_.c_str());
    if (mapping_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("CreateFileMappingA: " + std::to_string(GetLastError()));
    }
    bytes_ = static_cast<std::byte*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (bytes_ == nullptr)
      throw std::runtime_error("MapViewOfFile: " + std::to_string(GetLastError()));
  }
  ~TestMapping() {
    if (bytes_ != nullptr) UnmapViewOfFile(bytes_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  TestMapping(const TestMapping&) = delete;
  TestMapping& operator=(const TestMapping&) = delete;

  const std::string& name() const { return name_; }

  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }
  std::int32_t* word(std::size_t offset) {
    return reinterpret_cast<std::int32_t*>(bytes_ + offset);
  }

 private:
  std::string name_;
  HANDLE mapping_ = nullptr;
  std::byte* bytes_ = nullptr;
};

class Win32SharedMemoryTest : public ::testing::Test {
 protected:
  TestMapping& createMapping(std::size_t size = layout::blockSize) {
    mapping_.emplace(size);
    return *mapping_;
  }

  std::optional<TestMapping> mapping_;
};

TEST_F(Win32SharedMemoryTest, AMissingBlockDoesNotOpenAndLeavesTheSystemsCode) {
  SetLastError(0);
  EXPECT_FALSE(systemSharedMemory().openMapping(uniqueName("-missing").c_str()).has_value());
  // Nothing runs after the failed open: the code is still the one it set.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class Win32ViewTest : public Win32SharedMemoryTest,
                      public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Win32ViewTest, ReadsWhatWasWrittenAtEachOffsetAndEveryLaterWrite) {
  TestMapping& mapping = createMapping(GetParam());
  test_support::writeSampleFields(mapping);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(mapping.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();
  // Both the open and the view ask for write access; a read-only one would show here.
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view->data(), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));

  test_support::expectSampleFields(*view);

  // Nothing is cached: a write after mapping shows in the next read.
  mapping.write<std::int32_t>(8, 0);
  mapping.write<float>(6848, 1250.5f);
  EXPECT_EQ(view->gameState(), 0);
  EXPECT_EQ(view->rpm(), 1250.5f);

  viewOwner.reset();
}

// The block's own size, and a bigger mapping of which the first bytes are the block.
INSTANTIATE_TEST_SUITE_P(Sizes, Win32ViewTest,
                         ::testing::Values(layout::blockSize, std::size_t{65536}));

TEST_F(Win32SharedMemoryTest, ReleaseClosesTheHandleAndUnmapsTheView) {
  const std::string name = createMapping().name();
  const std::optional<MappingHandle> handle = systemSharedMemory().openMapping(name.c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();
  ASSERT_TRUE(handleIsOpen(handle->value));
  ASSERT_TRUE(viewIsMapped(view->data()));

  viewOwner.reset();
  EXPECT_FALSE(handleIsOpen(handle->value));
  EXPECT_FALSE(viewIsMapped(view->data()));
  // With its creator gone too no handle is left, so the name is gone.
  mapping_.reset();
  EXPECT_FALSE(systemSharedMemory().openMapping(name.c_str()).has_value());
}

class Win32ShortMappingTest : public Win32SharedMemoryTest,
                              public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Win32ShortMappingTest, FailsWithTheSystemsCodeAndClosesTheHandle) {
  TestMapping& mapping = createMapping(GetParam());
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(mapping.name().c_str());
  ASSERT_TRUE(handle.has_value());

  const MapOutcome mapped = mapSharedMemory(*handle);
  EXPECT_FALSE(mapped.block.has_value());
  EXPECT_EQ(mapped.errorCode, 5u);  // access denied
  EXPECT_FALSE(handleIsOpen(handle->value));
}

// Short by at least a page: a mapping is handed out in whole pages, so one a few bytes short
// may still map.
INSTANTIATE_TEST_SUITE_P(Sizes, Win32ShortMappingTest,
                         ::testing::Values(std::size_t{1}, std::size_t{4096}));

// The writer of the live-block test, run in a process of its own by that test: it opens the
// block by name, counts gameState up and waits for the reader to have seen each value before
// writing the next. Disabled, so it runs only when started that way.
TEST(Win32SharedMemoryWriter, DISABLED_CountsGameStateUp) {
  const char* name = std::getenv(writerBlockVariable);
  ASSERT_NE(name, nullptr) << "runs only as the writer of SeesEveryWriteOfAnotherProcess";
  const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  ASSERT_NE(mapping, nullptr) << GetLastError();
  auto* bytes =
      static_cast<std::byte*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, layout::blockSize));
  ASSERT_NE(bytes, nullptr) << GetLastError();
  auto* gameState = reinterpret_cast<std::int32_t*>(bytes + layout::gameState);
  auto* acknowledged = reinterpret_cast<std::int32_t*>(bytes + acknowledgedOffset);
  for (std::int32_t value = 1; value <= writerSteps; ++value) {
    __atomic_store_n(gameState, value, __ATOMIC_RELEASE);
    ASSERT_TRUE(waitFor([&] { return __atomic_load_n(acknowledged, __ATOMIC_ACQUIRE) == value; }))
        << "value " << value << " was not seen";
  }
  UnmapViewOfFile(bytes);
  CloseHandle(mapping);
}

// This test executable, started again to run only the writer; its exit code is 0 when the
// writer passed.
class WriterProcess {
 public:
  explicit WriterProcess(const std::string& blockName) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length == sizeof path) throw std::runtime_error("GetModuleFileNameA");
    std::string commandLine = "\"" + std::string(path, length) +
                              "\" --gtest_also_run_disabled_tests"
                              " --gtest_filter=Win32SharedMemoryWriter.DISABLED_CountsGameStateUp";
    SetEnvironmentVariableA(writerBlockVariable, blockName.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableA(writerBlockVariable, nullptr);
    if (!started) throw std::runtime_error("CreateProcessA: " + std::to_string(GetLastError()));
    CloseHandle(process_.hThread);
  }
  ~WriterProcess() {
    if (!exited_) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // The exit code once the process has ended within `limit`; none if it has not.
  std::optional<DWORD> waitForExit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    exited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool exited_ = false;
};

TEST_F(Win32SharedMemoryTest, SeesEveryWriteOfAnotherProcess) {
  TestMapping& mapping = createMapping();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(mapping.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();

  WriterProcess writer(mapping.name());
  std::int32_t seen = 0;
  for (std::int32_t value = 1; value <= writerSteps; ++value) {
    // The writer's process may take a while to start; after that each step is quick.
    if (!waitFor([&] { return view->gameState() == value; }, value == 1 ? 30s : 5s)) break;
    seen = value;
    __atomic_store_n(mapping.word(acknowledgedOffset), value, __ATOMIC_RELEASE);
  }
  const std::optional<DWORD> exitCode = writer.waitForExit(30s);

  EXPECT_EQ(seen, writerSteps);
  EXPECT_EQ(exitCode, std::optional<DWORD>(0));
  viewOwner.reset();
}

}  // namespace
}  // namespace tachyra
