// The copy a pass reads of a block whose writer marks its writes with a sequence number: odd
// while it writes, changed by each write. A copy is kept only when the number was even and the
// same before and after it, so that no pass reads a block half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/shared_memory_system.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {

class SequencedCopy {
 public:
  // How many copies a refresh tries before it keeps the last consistent one: a writer holds the
  // block for a small part of its frame, so a second copy almost always succeeds.
  static constexpr int attempts = 8;

  // Copies the block at `view`, in place or through the system's `reader` where it has one,
  // with the layout's size and sequence number. Its two copies are allocated here, once.
  SequencedCopy(const std::byte* view, BlockReader* reader, const BlockLayout& layout);

  // Copies the block until a copy is consistent, at most `attempts` times; when none is, the
  // copy stays that of the last refresh that had one. Anything but Present ends the refresh:
  // the copy is then not to be read again.
  BlockPresence refresh();

  // The last consistent copy; before the first, the last attempt, which is not to be read.
  const std::byte* data() const { return copies_[current_]->bytes; }
  // Whether a consistent copy has been taken since the block was mapped.
  bool settled() const { return settled_; }
  // The copies that were torn and tried again, for a look at how often the writer was caught.
  std::uint64_t tornCopies() const { return torn_; }

 private:
  struct alignas(64) Line {
    std::byte bytes[64];
  };

  // One attempt into the spare copy: the presence of the block and whether the copy is whole
  // and consistent.
  BlockPresence copyOnce(std::byte* into, bool& consistent);

  const std::byte* view_;
  BlockReader* reader_;
  std::size_t bytes_;
  std::size_t sequenceOffset_;
  std::unique_ptr<Line[]> storage_;
  Line* copies_[2];
  int current_ = 0;
  bool settled_ = false;
  std::uint64_t torn_ = 0;
};

}  // namespace tachyra
