// The advice a refused open gives: it names the group the system really gives the device to.
#include "platform/port_permission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/serial_port.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tachyra {
namespace {

// Each row gives one file an owner, group and mode and compares the advice computed from them.
// Group advice is expected only where the group may both read and write. Mode 0620 lets group 5
// write but not read, so joining it would not help and root is named instead. Group 54321 is
// expected to appear by number.
TEST(PortPermission, TheAdviceNamesTheDevicesOwnGroupOrSaysWhoAloneMayOpenIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other owners";
  test_support::TempFolder folder;
  const std::filesystem::path device = folder / "ttyACM0";
  const struct {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string advice;
  } cases[] = {
      {0, 20, 0660, "add your user to the dialout group, then log in again."},
      {0, 10, 0660, "add your user to the uucp group, then log in again."},
      {0, 5, 0620, "only root may open " + device.string() + "."},
      {0, 20, 0600, "only root may open " + device.string() + "."},
      {test_support::nobody, 0, 0600, "only its owner, nobody, may open " + device.string() + "."},
      {0, 54321, 0660, "only members of group 54321 may open " + device.string() + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice);
    test_support::writeBytes(device, "");
    // Asserted, because a row that failed to apply would be judged by the ownership left from the
    // row before.
    ASSERT_EQ(::chown(device.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(permissionAdvice(device), c.advice);
  }
  // A device that cannot be examined still gets advice, the dialout one, and no exception.
  EXPECT_EQ(permissionAdvice(folder / "missing"),
            "add your user to the dialout group, then log in again.");
}

// Through the real open, as a user the device's group keeps out.
TEST(PortPermission, ARefusedOpenCarriesTheAdviceForTheDevicesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the device to a group";
  test_support::PtyPair board;
  // Owner root, group 10 and mode 0660 leave nobody without access, so the open must be refused.
  ASSERT_EQ(::chown(board.slavePath().c_str(), 0, 10), 0);
  ASSERT_EQ(::chmod(board.slavePath().c_str(), 0660), 0);
  const std::string path = board.slavePath();
  const auto outcome = test_support::runAsNobody([&path] {
    try {
      makeSystemSerialPort()->open(path);
    } catch (const PortError& error) {
      // The kind is checked before the text, so 2 and 3 tell the two failures apart.
      if (error.kind() != PortErrorKind::PermissionDenied) return 2;
      return error.advice() == "add your user to the uucp group, then log in again." ? 0 : 3;
    }
    return 1;
  });
  if (!outcome) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*outcome, 0) << "1: opened, 2: another kind of error, 3: other advice";
}

}  // namespace
}  // namespace tachyra
