// Test blocks as Win32 named file mappings in the paging file (see test_block.h). With every
// handle to a mapping closed, its name is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared_memory_system.h"
#include "platform/windows_api.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra::test_support {

inline std::string uniqueBlockName(const std::string& tag = "") {
  static int count = 0;
  return "tachyra-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) +
         tag;
}

class TestBlock {
 public:
  explicit TestBlock(std::size_t size) : name_(uniqueBlockName()) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(size), name_.c_str());
    if (mapping_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("CreateFileMappingA: " + std::to_string(GetLastError()));
    }
    bytes_ = static_cast<std::byte*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (bytes_ == nullptr)
      throw std::runtime_error("MapViewOfFile: " + std::to_string(GetLastError()));
  }
  ~TestBlock() {
    if (bytes_ != nullptr) UnmapViewOfFile(bytes_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  const std::string& name() const { return name_; }

  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }
  // A word of the test's view, for atomic access.
  std::int32_t* word(std::size_t offset) {
    return reinterpret_cast<std::int32_t*>(bytes_ + offset);
  }

 private:
  std::string name_;
  HANDLE mapping_ = nullptr;
  std::byte* bytes_ = nullptr;
};

inline std::string absentBlockName() {
  return uniqueBlockName("-missing");
}

inline bool handleIsOpen(MappingHandle handle) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(handle.value), &flags) != 0;
}

inline std::size_t pageBytes() {
  return 4096;
}

inline std::size_t mappedPages(const std::byte* base, std::size_t bytes) {
  std::size_t mapped = 0;
  for (std::size_t offset = 0; offset < bytes; offset += pageBytes()) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(base + offset, &info, sizeof info) != sizeof info) continue;
    if (info.State == MEM_COMMIT && info.Type == MEM_MAPPED) ++mapped;
  }
  return mapped;
}

// A view larger than its mapping is refused with access denied. Short by at least a page: a
// mapping is handed out in whole pages, so one a few bytes short may still map.
inline std::vector<std::size_t> shortBlockSizes() {
  return {1, 4096};
}
inline constexpr std::uint32_t shortBlockCode = ERROR_ACCESS_DENIED;

// The variable that names the block to the writer process.
inline constexpr char writerBlockVariable[] = "TACHYRA_TEST_WRITER_BLOCK";

// This test executable, started again to run only the writer's test
// (Win32SharedMemoryWriter.DISABLED_CountsGameStateUp), which opens the block by name.
class CountingWriter {
 public:
  explicit CountingWriter(const TestBlock& block) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length == sizeof path) throw std::runtime_error("GetModuleFileNameA");
    std::string commandLine = "\"" + std::string(path, length) +
                              "\" --gtest_also_run_disabled_tests"
                              " --gtest_filter=Win32SharedMemoryWriter.DISABLED_CountsGameStateUp";
    SetEnvironmentVariableA(writerBlockVariable, block.name().c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableA(writerBlockVariable, nullptr);
    if (!started) throw std::runtime_error("CreateProcessA: " + std::to_string(GetLastError()));
    CloseHandle(process_.hThread);
  }
  ~CountingWriter() {
    if (!exited_) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
  }
  CountingWriter(const CountingWriter&) = delete;
  CountingWriter& operator=(const CountingWriter&) = delete;

  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    exited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool exited_ = false;
};

}  // namespace tachyra::test_support
