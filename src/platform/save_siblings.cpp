#include "platform/save_siblings.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;

// The numbers of the siblings this process's saves are writing now. Taken with the lock both
// when a save claims its name and when a cleanup decides on a file of this process's id, so a
// cleanup can never remove a sibling between its claim and its rename.
std::mutex claimsMutex;
std::vector<std::uint64_t> claimedNumbers;
std::uint64_t nextNumber = 0;

struct SiblingId {
  std::uint64_t processId;
  std::uint64_t number;
};

// A decimal number at the start of `text`, which it takes off; none without a digit or beyond
// 64 bits.
std::optional<std::uint64_t> takeNumber(fs::path::string_type& text) {
  std::size_t length = 0;
  std::uint64_t value = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[length] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++length;
  }
  if (length == 0) return std::nullopt;
  text.erase(0, length);
  return value;
}

// The id in a sibling's name of `target`; none for any other name.
std::optional<SiblingId> siblingId(const fs::path& target, const fs::path& name) {
  fs::path prefixPath = target.filename();
  prefixPath += ".tmp-";
  const fs::path::string_type& prefix = prefixPath.native();
  fs::path::string_type rest = name.native();
  if (rest.size() <= prefix.size() || rest.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  rest.erase(0, prefix.size());
  const std::optional<std::uint64_t> processId = takeNumber(rest);
  if (!processId || rest.empty() || rest.front() != '-') return std::nullopt;
  rest.erase(0, 1);
  const std::optional<std::uint64_t> number = takeNumber(rest);
  if (!number || !rest.empty()) return std::nullopt;
  return SiblingId{*processId, *number};
}

}  // namespace

namespace save_siblings {

Claim::Claim(const fs::path& target) {
  {
    const std::lock_guard lock(claimsMutex);
    number_ = nextNumber++;
    claimedNumbers.push_back(number_);
  }
  path_ = target;
  path_ += ".tmp-" + std::to_string(currentProcessId()) + "-" + std::to_string(number_);
}

Claim::~Claim() {
  const std::lock_guard lock(claimsMutex);
  claimedNumbers.erase(std::find(claimedNumbers.begin(), claimedNumbers.end(), number_));
}

}  // namespace save_siblings

// A sibling is stale when the save that wrote it can no longer finish: its process has ended
// (killed midway), or it carries this process's id but no save of this process claims it (an
// earlier process had the same id). A sibling of a process that still runs is left alone: it
// may be another instance saving right now, and if the id was only reused the file goes once
// that process ends. Only regular files are removed; a save makes nothing else.
// The owner's id decides rather than the file's age: an age limit would keep a killed save's
// file until it passed, and could take the file of a save that is slow to reach the disk.
// Programs in different process-id namespaces that share one folder would see each other's
// processes as ended; such a save can then fail, but the file it replaces stays whole.
void removeStaleSaveFiles(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::uint64_t ownId = save_siblings::currentProcessId();
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<SiblingId> id = siblingId(path, entry->path().filename());
    if (!id) continue;
    std::error_code statusError;
    if (entry->symlink_status(statusError).type() != fs::file_type::regular) continue;
    const std::lock_guard lock(claimsMutex);
    const bool stale = id->processId == ownId
                           ? std::find(claimedNumbers.begin(), claimedNumbers.end(), id->number) ==
                                 claimedNumbers.end()
                           : save_siblings::processIsGone(id->processId);
    if (stale) fs::remove(entry->path(), statusError);
  }
}

}  // namespace tachyra
