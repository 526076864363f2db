#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/port_permission.h"

namespace tachyra {
namespace {

constexpr char usualGroup[] = "dialout";

std::string groupName(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return "group " + std::to_string(group);
}

std::string userName(uid_t user) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(user);
}

std::string joinGroup(const std::string& group) {
  return "add your user to the " + group + " group, then log in again.";
}

}  // namespace

std::string permissionAdvice(const std::filesystem::path& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return joinGroup(usualGroup);
  constexpr mode_t groupReadWrite = S_IRGRP | S_IWGRP;
  if ((info.st_mode & groupReadWrite) == groupReadWrite) {
    std::string group = groupName(info.st_gid);
    // A name the system does not know cannot be joined by name.
    if (group.starts_with("group ")) {
      return "only members of " + group + " may open " + device.string() + ".";
    }
    return joinGroup(group);
  }
  if (info.st_uid == 0) return "only root may open " + device.string() + ".";
  return "only its owner, " + userName(info.st_uid) + ", may open " + device.string() + ".";
}

}  // namespace tachyra
