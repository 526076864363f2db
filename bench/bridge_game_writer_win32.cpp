// The game's side of bench/bridge_age.sh, a Windows program run in the Wine prefix: creates (or
// opens) the block as a game does, a named mapping in the paging file, marks a game running,
// and every PERIOD_MS writes the moment of the write (Wine's performance counter, 100 ns ticks
// of the monotonic clock) with one aligned 8-byte store into a word the program never reads.
// Ends after SECONDS with a game state of 0.
// Usage: bridge_game_writer.exe NAME SECONDS PERIOD_MS
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr DWORD blockSize = 7316;
constexpr std::size_t gameStateAt = 8;
// An 8-byte aligned word of the block's weather fields, which the program does not read.
constexpr std::size_t stampAt = 7296;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bridge_game_writer.exe NAME SECONDS PERIOD_MS\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const DWORD period = static_cast<DWORD>(std::atoi(argv[3]));
  const HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, blockSize, argv[1]);
  if (mapping == nullptr) return 1;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  auto* block =
      static_cast<std::byte*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, blockSize));
  if (block == nullptr) return 1;
  std::printf("%s\n", existed ? "opened the mapping that exists" : "created the mapping");
  std::fflush(stdout);
  timeBeginPeriod(1);
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  __atomic_store_n(reinterpret_cast<std::int32_t*>(block + gameStateAt), 1, __ATOMIC_RELAXED);
  QueryPerformanceCounter(&now);
  const std::int64_t end = now.QuadPart + static_cast<std::int64_t>(seconds * frequency.QuadPart);
  long writes = 0;
  while (now.QuadPart < end) {
    Sleep(period);
    QueryPerformanceCounter(&now);
    __atomic_store_n(reinterpret_cast<std::int64_t*>(block + stampAt), now.QuadPart,
                     __ATOMIC_RELAXED);
    ++writes;
  }
  __atomic_store_n(reinterpret_cast<std::int32_t*>(block + gameStateAt), 0, __ATOMIC_RELAXED);
  std::printf("writes %ld frequency %lld\n", writes, static_cast<long long>(frequency.QuadPart));
  Sleep(500);
  return 0;
}
