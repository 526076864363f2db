#include "telemetry/sequenced_copy.h"

#include <atomic>
#include <cstring>

namespace tachyra {
namespace {

std::size_t linesFor(std::size_t bytes) {
  return (bytes + 63) / 64;
}

// The number read with one load of its width, at its aligned offset in place.
std::uint32_t loadSequence(const std::byte* at) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(at), __ATOMIC_ACQUIRE);
}

// The block copied in place in aligned loads of 8 bytes (the last in 4), so that every field
// the writer stores whole arrives whole. Acquire loads, so that the second look at the number
// comes after all of them.
void copyInPlace(std::byte* into, const std::byte* from, std::size_t bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes; at += 8) {
    const std::uint64_t word =
        __atomic_load_n(reinterpret_cast<const std::uint64_t*>(from + at), __ATOMIC_ACQUIRE);
    std::memcpy(into + at, &word, sizeof word);
  }
  for (; at + 4 <= bytes; at += 4) {
    const std::uint32_t word =
        __atomic_load_n(reinterpret_cast<const std::uint32_t*>(from + at), __ATOMIC_ACQUIRE);
    std::memcpy(into + at, &word, sizeof word);
  }
}

// Keeps the reader's loads of the number and of the block in their order. The reader copies
// with relaxed loads; x86 processors do not reorder loads with other loads, so there only the
// compiler must be held (the race checker supports no thread fence); elsewhere a fence does it.
void keepLoadOrder() {
#if defined(__x86_64__) || defined(__i386__)
  std::atomic_signal_fence(std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

}  // namespace

SequencedCopy::SequencedCopy(const std::byte* view, BlockReader* reader, const BlockLayout& layout)
    : view_(view),
      reader_(reader),
      bytes_(layout.readSize),
      sequenceOffset_(layout.sequenceNumber),
      storage_(std::make_unique<Line[]>(2 * linesFor(layout.readSize))),
      copies_{&storage_[0], &storage_[linesFor(layout.readSize)]} {}

BlockPresence SequencedCopy::copyOnce(std::byte* into, bool& consistent) {
  consistent = false;
  if (reader_ == nullptr) {
    const std::uint32_t before = loadSequence(view_ + sequenceOffset_);
    copyInPlace(into, view_, bytes_);
    const std::uint32_t after = loadSequence(view_ + sequenceOffset_);
    consistent = before % 2 == 0 && before == after;
    return BlockPresence::Present;
  }
  // Through the reader, which guards each read against a block that shrank under the view.
  alignas(8) std::byte before[8];
  alignas(8) std::byte after[8];
  const bool beforeRead = reader_->copyRange(before, sequenceOffset_, 4);
  keepLoadOrder();
  const BlockPresence presence = reader_->refresh();
  if (presence != BlockPresence::Present) return presence;
  keepLoadOrder();
  const bool afterRead = reader_->copyRange(after, sequenceOffset_, 4);
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::memcpy(&first, before, 4);
  std::memcpy(&second, after, 4);
  std::memcpy(into, reader_->copy(), bytes_);
  consistent = beforeRead && afterRead && first % 2 == 0 && first == second;
  return BlockPresence::Present;
}

BlockPresence SequencedCopy::refresh() {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::byte* const spare = copies_[1 - current_]->bytes;
    bool consistent = false;
    const BlockPresence presence = copyOnce(spare, consistent);
    if (presence != BlockPresence::Present) return presence;
    if (consistent) {
      current_ = 1 - current_;
      settled_ = true;
      return presence;
    }
    ++torn_;
    // Before the first consistent copy, the last attempt is what data() shows.
    if (!settled_) current_ = 1 - current_;
  }
  return BlockPresence::Present;
}

}  // namespace tachyra
