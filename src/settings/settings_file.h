// Reading and writing a settings file whole: never a half-written file, never a lost one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"

namespace tachyra {

enum class FileRead {
  Read,        // the whole file was read
  Missing,     // there is no such file
  CannotOpen,  // it exists but cannot be opened (no access, locked, not a regular file)
  ReadError,   // reading broke off after the file was opened
};

struct SettingsFile {
  FileRead outcome = FileRead::Missing;
  // The lines read; after a read error only the lines that were read to their end.
  std::vector<std::string> lines;
};

// Settings files are a few lines long; reading stops after this many bytes, so a runaway file
// cannot fill the memory. What lies beyond is treated as the end of the file.
inline constexpr std::size_t maxSettingsFileBytes = std::size_t{4} << 20;

// Reads the file, keeping its first `maxLines` lines only. The rest is read all the same, since
// a read error anywhere within the size limit makes the outcome a read error. Anything but a
// regular file (a folder, a FIFO, a socket, a device) cannot be opened, and is told so without
// waiting on it: no open or read can block.
SettingsFile readSettingsFile(const std::filesystem::path& path,
                              std::size_t maxLines = std::numeric_limits<std::size_t>::max());

// Replaces the file with the lines, atomically: the text goes to a temporary file in the same
// folder, is flushed to disk, and is renamed over the old file. On failure the old file stays
// as it was and no temporary file is left behind. What earlier saves of the file that were
// killed midway left behind is removed first (removeStaleSaveFiles).
[[nodiscard]] std::error_code writeSettingsFile(const std::filesystem::path& path,
                                                const std::vector<std::string>& lines);

// removeStaleSaveFiles for both settings files in the working directory, for the program's
// start.
void removeStaleSettingsSaveFiles();

}  // namespace tachyra
