// Copying a shared mapping that another program may shrink under the reader: a load from a
// page past the end of a shrunken object raises SIGBUS, which here ends the copy instead of
// the process.
#pragma once

#include <cstddef>

namespace tachyra {

// Copies the first `bytes` of the mapping at `from` into `into`, both 8-byte aligned, in
// aligned loads of 8 bytes (the last few in 4, 2 and 1), so that every field of the mapping
// up to 8 bytes wide and aligned to its width arrives whole. False when a page of `from` lay
// past the end of its object; `into` then holds part of the copy. A SIGBUS raised anywhere
// else goes on as it would without this.
bool copyMapping(std::byte* into, const std::byte* from, std::size_t bytes);

}  // namespace tachyra
