#include "settings/settings_file.h"

#include <algorithm>

#include "platform/regular_file.h"
#include "settings/button_table.h"
#include "settings/main_settings.h"
#include "text/settings_text.h"

namespace tachyra {
namespace {

FileRead openOutcome(RegularFileOpen opened) {
  switch (opened) {
    case RegularFileOpen::Opened: return FileRead::Read;
    case RegularFileOpen::Missing: return FileRead::Missing;
    case RegularFileOpen::CannotOpen: break;
  }
  return FileRead::CannotOpen;
}

}  // namespace

SettingsFile readSettingsFile(const std::filesystem::path& path, std::size_t maxLines) {
  RegularFileReader file(path);
  if (file.outcome() != RegularFileOpen::Opened) return {openOutcome(file.outcome()), {}};

  // Decoded as it is read, so neither the bytes nor the lines beyond `maxLines` are ever held.
  // The reading goes on once enough lines are there, to the end or the size limit, so a read
  // error counts wherever in that span it happens.
  SettingsTextDecoder decoder(maxLines);
  char chunk[65536];
  std::size_t total = 0;
  bool readError = false;
  while (total < maxSettingsFileBytes) {
    const std::size_t wanted = std::min(sizeof chunk, maxSettingsFileBytes - total);
    const long got = file.read(chunk, wanted);
    if (got <= 0) {
      readError = got < 0;
      break;
    }
    total += static_cast<std::size_t>(got);
    decoder.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  }

  DecodedText text = std::move(decoder).finish();
  if (!readError) return {FileRead::Read, std::move(text.lines)};
  // The error may have cut the last line short; only whole lines count as read.
  if (!text.endsWithLineEnd && !text.lines.empty()) text.lines.pop_back();
  return {FileRead::ReadError, std::move(text.lines)};
}

std::error_code writeSettingsFile(const std::filesystem::path& path,
                                  const std::vector<std::string>& lines) {
  removeStaleSaveFiles(path);
  return replaceFileWhole(path, encodeSettingsText(lines));
}

void removeStaleSettingsSaveFiles() {
  removeStaleSaveFiles(mainSettingsFileName);
  removeStaleSaveFiles(buttonTableFileName);
}

}  // namespace tachyra
