#include "platform/virtual_ports.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/serial_port.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#endif

namespace tachyra {

std::filesystem::path virtualPortFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return std::filesystem::path(runtime) / "tachyra" / "ports";
  }
#ifdef _WIN32
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored) / "tachyra" / "ports";
#else
  // Without a runtime folder the user id keeps two users' stand-ins apart.
  return std::filesystem::path("/tmp") / ("tachyra-" + std::to_string(::getuid())) / "ports";
#endif
}

#ifndef _WIN32
namespace {

// Anyone who may write the folder could plant a link to any device in it (the folder under
// /tmp may have been made by another user first), so only a folder of the user's own that no
// one else may write is used.
bool isTheUsersAlone(const struct stat& folder) {
  return folder.st_uid == ::geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace
#endif

#ifdef _WIN32
std::vector<std::string> listVirtualPortsIn(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> ports;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    // Only links are published ports; a dangling one (its board gone) fails the second test.
    if (!fs::is_symlink(entry->symlink_status(ignored))) continue;
    if (!fs::is_character_file(entry->status(ignored))) continue;
    ports.push_back(std::string(virtualPortPrefix) + entry->path().filename().string());
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}
#else
int openVirtualPort(const std::filesystem::path& link, int flags, std::string& refusal) {
  const std::filesystem::path folder = link.parent_path();
  const std::string name = link.filename().string();
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return -1;
  struct stat info {};
  struct stat entry {};
  int device = -1;
  if (::fstat(fd.get(), &info) != 0 || !isTheUsersAlone(info)) {
    refusal =
        "the folder " + folder.string() + " is not this user's alone, so its ports are not used.";
  } else if (::fstatat(fd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
             (!S_ISLNK(entry.st_mode) || entry.st_uid != ::geteuid())) {
    refusal = link.string() + " is not a link of this user's, so it is not used.";
  } else {
    device = ::openat(fd.get(), name.c_str(), flags);
  }
  // The caller reads the open's errno, which closing the folder must not change.
  const int error = errno;
  fd.reset();
  errno = error;
  return device;
}

std::vector<std::string> listVirtualPortsIn(const std::filesystem::path& folder) {
  std::vector<std::string> ports;
  // Only a folder of the user's own that no one else may write is read, and in it only links
  // of the user's own. The folder is checked and read through one descriptor, so it cannot be
  // swapped in between.
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!folderFd) return ports;
  const uid_t user = ::geteuid();
  struct stat info {};
  if (::fstat(folderFd.get(), &info) != 0 || !isTheUsersAlone(info)) return ports;
  DIR* entries = ::fdopendir(folderFd.get());
  if (entries == nullptr) return ports;
  // The folder's descriptor is the listing's from here, and closedir closes it.
  const int fd = folderFd.release();
  while (const dirent* entry = ::readdir(entries)) {
    struct stat link {};
    struct stat target {};
    // Only links are published ports; a dangling one (its board gone) fails the second test.
    if (::fstatat(fd, entry->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
        link.st_uid != user) {
      continue;
    }
    if (::fstatat(fd, entry->d_name, &target, 0) != 0 || !S_ISCHR(target.st_mode)) continue;
    ports.push_back(std::string(virtualPortPrefix) + entry->d_name);
  }
  ::closedir(entries);
  std::sort(ports.begin(), ports.end());
  return ports;
}
#endif

std::optional<std::filesystem::path> virtualPortPath(std::string_view name,
                                                     const std::filesystem::path& folder) {
  if (!name.starts_with(virtualPortPrefix)) return std::nullopt;
  const std::string_view link = name.substr(virtualPortPrefix.size());
  if (link.empty() || link == "." || link == ".." || link.find('/') != link.npos) {
    return std::nullopt;
  }
  return folder / link;
}

std::vector<std::string> listVirtualPorts() {
  return listVirtualPortsIn(virtualPortFolder());
}

std::vector<std::string> listAllPorts() {
  std::vector<std::string> ports = listSerialPorts();
  for (std::string& port : listVirtualPorts()) ports.push_back(std::move(port));
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace tachyra
