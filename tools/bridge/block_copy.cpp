#include "block_copy.h"

#include <cstdint>

namespace tachyra::bridge {

void copyBlock(std::byte* to, const std::byte* from, std::size_t bytes) noexcept {
  auto* toWords = reinterpret_cast<std::uint64_t*>(to);
  const auto* fromWords = reinterpret_cast<const std::uint64_t*>(from);
  const std::size_t words = bytes / 8;
  for (std::size_t i = 0; i < words; ++i) {
    __atomic_store_n(toWords + i, __atomic_load_n(fromWords + i, __ATOMIC_RELAXED),
                     __ATOMIC_RELAXED);
  }
  std::size_t done = words * 8;
  if (bytes - done >= 4) {
    auto* toHalf = reinterpret_cast<std::uint32_t*>(to + done);
    const auto* fromHalf = reinterpret_cast<const std::uint32_t*>(from + done);
    __atomic_store_n(toHalf, __atomic_load_n(fromHalf, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
    done += 4;
  }
  for (; done < bytes; ++done) to[done] = from[done];
}

}  // namespace tachyra::bridge
