// Replacing a file whole and atomically, as a save does: the bytes go to a temporary sibling in
// the same folder, are flushed to disk, and the sibling is renamed over the file. The build
// picks the POSIX part or the Win32 one; the siblings' names and their clean-up are
// save_siblings.h's.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tachyra {

// Replaces the file with these bytes. A file that is replaced keeps its permissions (POSIX); a
// new one gets the mode a newly created file would. On failure the old file stays as it was
// and no sibling is left behind.
[[nodiscard]] std::error_code replaceFileWhole(const std::filesystem::path& path,
                                               std::string_view bytes);

// Removes the temporary files that saves of `path` left behind when they were killed midway,
// but never one that a save still running, in this program or in another, is writing, nor any
// file of another name. A temporary file is "<file name>.tmp-<process id>-<number>".
void removeStaleSaveFiles(const std::filesystem::path& path);

}  // namespace tachyra
