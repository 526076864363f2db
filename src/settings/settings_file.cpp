#include "settings/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "text/settings_text.h"

namespace tachyra {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  return File(_wfopen(path.c_str(), L"rb"));
#else
  return File(std::fopen(path.c_str(), "rb"));
#endif
}

}  // namespace

SettingsFile readSettingsFile(const std::filesystem::path& path) {
  errno = 0;
  const File file = openForReading(path);
  if (!file) return {errno == ENOENT ? FileRead::Missing : FileRead::CannotOpen, {}};

  std::string bytes;
  char chunk[65536];
  bool readError = false;
  while (bytes.size() < maxSettingsFileBytes) {
    const std::size_t wanted = std::min(sizeof chunk, maxSettingsFileBytes - bytes.size());
    const std::size_t got = std::fread(chunk, 1, wanted, file.get());
    bytes.append(chunk, got);
    if (got < wanted) {
      readError = std::ferror(file.get()) != 0;
      break;
    }
  }

  DecodedText text = decodeSettingsText(bytes);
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

}  // namespace tachyra
