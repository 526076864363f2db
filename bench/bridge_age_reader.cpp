// The Linux side of bench/bridge_age.sh: maps /dev/shm/NAME read-only as the program does and
// looks at the word the game stand-in stamps about every 20 us, noting each new stamp with the
// moment it was first seen (the monotonic clock that Wine's performance counter counts). Prints
// the age of each write when it became visible, in microseconds, sorted, and the median and the
// 99th percentile. Ends when the game state turns 0 or after SECONDS.
// Usage: tachyra_bridge_age_reader NAME SECONDS
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t blockSize = 7316;
constexpr std::size_t gameStateAt = 8;
constexpr std::size_t stampAt = 7296;

// In the 100 ns ticks of Wine's performance counter.
std::int64_t ticksNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tachyra_bridge_age_reader NAME SECONDS\n");
    return 2;
  }
  const std::string path = std::string("/dev/shm/") + argv[1];
  const std::int64_t limit = ticksNow() + static_cast<std::int64_t>(std::atof(argv[2]) * 1e7);
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY)) < 0) {
    if (ticksNow() > limit) return 1;
    usleep(1000);
  }
  const void* mapped = mmap(nullptr, blockSize, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return 1;
  const auto* block = static_cast<const unsigned char*>(mapped);
  const auto* stamp = reinterpret_cast<const std::int64_t*>(block + stampAt);
  const auto* state = reinterpret_cast<const std::int32_t*>(block + gameStateAt);
  std::vector<double> ages;
  ages.reserve(200000);
  std::int64_t last = __atomic_load_n(stamp, __ATOMIC_RELAXED);
  const timespec pause{0, 20'000};
  while (__atomic_load_n(state, __ATOMIC_RELAXED) != 0 && ticksNow() < limit) {
    const std::int64_t seen = __atomic_load_n(stamp, __ATOMIC_RELAXED);
    if (seen != last) {
      ages.push_back(static_cast<double>(ticksNow() - seen) / 10.0);
      last = seen;
    }
    nanosleep(&pause, nullptr);
  }
  if (ages.empty()) return 1;
  std::sort(ages.begin(), ages.end());
  const auto at = [&](double share) {
    return ages[std::min(ages.size() - 1,
                         static_cast<std::size_t>(share * static_cast<double>(ages.size())))];
  };
  std::printf("writes seen %zu, age in us: median %.0f, 99th percentile %.0f, highest %.0f\n",
              ages.size(), at(0.5), at(0.99), ages.back());
  return 0;
}
