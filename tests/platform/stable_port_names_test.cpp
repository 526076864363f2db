// The by-id names of a board's port: found for the port a link leads to, and led back to it.
#include "platform/stable_port_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/main_settings.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;

TEST(StablePortNames, ALinkLeadsFromThePortToItsStablePathAndBack) {
  test_support::TempFolder byId;
  test_support::PtyPair board;
  test_support::PtyPair other;
  // A pseudo-terminal's list name is its path under /dev, as the program's --port takes it.
  const std::string boardName = board.slavePath().substr(5);
  const std::string otherName = other.slavePath().substr(5);
  // A link through another link, as the system makes them ("../../ttyACM0").
  fs::create_symlink(board.slavePath(), byId / "usb-Maker_Board_1234-if00");
  fs::create_symlink(byId / "usb-Maker_Board_1234-if00", byId / "zz-same-board");
  fs::create_symlink(byId / "gone", byId / "usb-Gone-if00");

  EXPECT_EQ(stablePortPath(boardName, byId.path()), (byId / "usb-Maker_Board_1234-if00").string());
  for (const std::string& name :
       {otherName, std::string("virtual:board"), std::string(""), std::string("ttyNone9")}) {
    EXPECT_FALSE(stablePortPath(name, byId.path())) << name;
  }
  EXPECT_FALSE(stablePortPath(boardName, byId / "missing"));

  EXPECT_EQ(listNameOfStablePath((byId / "usb-Maker_Board_1234-if00").string(), byId.path()),
            boardName);
  EXPECT_EQ(listNameOfStablePath((byId / "zz-same-board").string(), byId.path()), boardName);
  for (const std::string& text :
       {(byId / "usb-Gone-if00").string(), (byId / "nothing").string(), boardName,
        board.slavePath(), byId.path().string() + "/", (byId / "../x").string()}) {
    EXPECT_FALSE(listNameOfStablePath(text, byId.path())) << text;
  }
}

// A saved by-id path chooses whichever listed port it leads to now; a plain name is matched as
// every list line is.
TEST(StablePortNames, ASavedPathChoosesThePortItLeadsToInTheList) {
  test_support::TempFolder byId;
  test_support::PtyPair board;
  const std::string boardName = board.slavePath().substr(5);
  const std::string link = (byId / "usb-Maker_Board_1234-if00").string();
  fs::create_symlink(board.slavePath(), link);
  const std::vector<std::string> ports = {"a-port", boardName, "ttyS0"};

  EXPECT_EQ(findPortLine(ports, link, byId.path()), 1);
  EXPECT_EQ(findPortLine(ports, "TTYs", byId.path()), 2);
  EXPECT_EQ(findPortLine(ports, std::nullopt, byId.path()), -1);
  fs::remove(link);
  EXPECT_EQ(findPortLine(ports, link, byId.path()), -1) << "unplugged: nothing is chosen";
}

}  // namespace
}  // namespace tachyra
