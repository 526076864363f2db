// The temporary sibling a save writes before it renames it over the file. Its name,
// "<file name>.tmp-<process id>-<number>" with the number counting this process's saves, tells
// what a killed save left behind from everything else and names the process that wrote it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tachyra::save_siblings {

// A sibling name taken for one save of this process. While the claim lives, no cleanup in this
// process removes a file of that name; it is claimed before the file is created, so a cleanup
// that finds the file also finds the claim.
class Claim {
 public:
  explicit Claim(const std::filesystem::path& target);
  ~Claim();
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::uint64_t number_;
  std::filesystem::path path_;
};

// Each system's part (file_replace_*.cpp): this process's id, and whether a process of that id
// has ended. An id no process can have counts as ended; a process the system will not tell
// about counts as running.
std::uint64_t currentProcessId();
bool processIsGone(std::uint64_t processId);

}  // namespace tachyra::save_siblings
