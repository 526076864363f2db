// The block this tool publishes under a name, as the simulator would: created for the length
// of a run and removed when it ends. The one platform-dependent piece of the tool: the POSIX
// object lives in created_block_posix.cpp, the Win32 named mapping in created_block_win32.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {

class CreatedBlock {
 public:
  virtual ~CreatedBlock() = default;
  // The first of the block's bytes, aligned for every field, writable.
  virtual std::byte* data() = 0;
  // What another program did to the block since it was created, in words for the user ("was
  // removed by another program"), or none while it is as it was made. Writes go on
  // without harm after any of them; only the block is no longer what readers open.
  virtual std::optional<std::string> lost() const = 0;
};

enum class CreateFailure { AlreadyExists, System };

struct CreateResult {
  std::unique_ptr<CreatedBlock> block;  // null on failure
  CreateFailure failure = CreateFailure::System;
  std::string message;  // what went wrong, for the user
};

// Creates the block `name` of `bytes` bytes (all zero) and removes it again when the result is
// destroyed, unless another program has put an object of its own under that name meanwhile.
// An existing block of that name is refused, unless `replace` is set: it is then taken over,
// sized to the block and cleared, so a reader that still maps it sees the new values. (A Win32
// mapping cannot grow: a smaller one is a System failure.)
CreateResult createBlock(std::string_view name, bool replace,
                         std::size_t bytes = layout::blockSize);

}  // namespace tachyra::sim
