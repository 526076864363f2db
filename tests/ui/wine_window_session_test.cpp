// The Windows window under Wine, on the virtual display that scripts/wine-tests.sh gives Wine's
// session: the whole session (window_session.h, the same as for the native window), with
// tachyra-sim.exe publishing the race as the real named mapping, the Linux board stand-in behind
// a COM port the system lists, and a picture of the window under Wine saved into the build
// folder; and the setup program's install and uninstall. Every wait is bounded; what the test
// starts, it stops.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"
#include "window_session.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildProcess;
using test_support::everyFrameReceived;
using test_support::isRunningFrame;

// What the X server shows of a window; a null image when it cannot be read.
QImage grabWindow(const std::string& display, xcb_window_t window) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  QImage picture;
  if (!xcb_connection_has_error(connection)) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (geometry) {
      std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
          xcb_get_image_reply(connection,
                              xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                            geometry->width, geometry->height, ~0u),
                              nullptr),
          &std::free);
      const int stride = geometry->width * 4;
      if (image && image->depth >= 24 &&
          xcb_get_image_data_length(image.get()) >= stride * geometry->height) {
        picture = QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, stride,
                         QImage::Format_RGB32)
                      .copy();
      }
    }
  }
  xcb_disconnect(connection);
  return picture;
}

class WineWindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* display = std::getenv("TACHYRA_TEST_WINE_DISPLAY");
    const char* port = std::getenv("TACHYRA_TEST_WINDOW_PORT");
    if (prefix == nullptr || display == nullptr || port == nullptr ||
        !fs::is_directory(fs::path(prefix) / "dosdevices")) {
      GTEST_SKIP() << "needs the Wine prefix, its display and its listed port that "
                      "scripts/wine-tests.sh sets up";
    }
    if (TACHYRA_XDOTOOL[0] == '\0' || ::access(TACHYRA_XDOTOOL, X_OK) != 0) {
      GTEST_SKIP() << "xdotool is needed (scripts/install-deps.sh test installs it)";
    }
    display_ = display;
    port_ = port;
    std::string link = port_;
    std::transform(link.begin(), link.end(), link.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    comLink_ = fs::path(prefix) / "dosdevices" / link;
    x_.emplace(display_, home_.path());
  }
  void TearDown() override {
    program_.reset();
    std::error_code ignored;
    if (!comLink_.empty()) fs::remove(comLink_, ignored);
  }

  test_support::TempFolder home_;
  std::string display_;
  std::optional<test_support::XDriver> x_;
  std::string port_;
  fs::path comLink_;
  std::optional<ChildProcess> program_;
};

// The Windows window and simulator tool under Wine, with the board behind the COM port the
// system lists.
class WineWindowDriver final : public test_support::WindowSessionDriver {
 public:
  WineWindowDriver(const test_support::TempFolder& home, std::string display, std::string port,
                   fs::path comLink)
      : WindowSessionDriver(home),
        display_(std::move(display)),
        port_(std::move(port)),
        comLink_(std::move(comLink)) {}

  test_support::WindowSessionLimits limits() const override {
    return {milliseconds(30000), milliseconds(20000), milliseconds(10000), milliseconds(10000)};
  }
  std::vector<std::string> boardEnvironment() override {
    return {"XDG_RUNTIME_DIR=" + home_.path().string()};
  }
  // The port list is the system's; the saved choice picks the board's port from it.
  std::string listedPort(const fs::path& boardPort) override {
    std::error_code error;
    fs::remove(comLink_, error);
    fs::create_symlink(fs::canonical(boardPort), comLink_, error);
    if (error) {
      ADD_FAILURE() << error.message();
      return {};
    }
    return port_;
  }
  bool startSimulator(const fs::path& race) override {
    simulator.emplace(TACHYRA_WINE,
                      std::vector<std::string>{TACHYRA_WINE_SIM, "--scenario",
                                               race.filename().string(), "--hold"},
                      home_.path(), home_ / "sim.out");
    return true;
  }
  std::string display() override { return display_; }
  void startProgram(const std::string& display) override {
    program.emplace(TACHYRA_WINE, std::vector<std::string>{TACHYRA_WINE_PROGRAM}, home_.path(),
                    home_ / "tachyra.out", std::vector<std::string>{"DISPLAY=" + display});
  }
  // The client area is the window's X window: 334 by 527, as the layout is drawn.
  void windowShown(const test_support::XDriver& x, xcb_window_t window) override {
    ChildProcess::waitUntil([&] { return !grabWindow(x.display(), window).isNull(); },
                            milliseconds(5000));
    atStart_ = grabWindow(x.display(), window);
    ASSERT_EQ(atStart_.size(), QSize(334, 527));
  }
  // The running status, read off the screen: the status panel (label10 at (12, 412), 310 by 55)
  // shows, pixel for pixel, what the Windows window tests draw for "Game is running.\nArduino
  // connected.\nWelcome Ana" with the same Qt and the same faces (MainWindowTest.Screenshots,
  // which scripts/wine-tests.sh runs first).
  void windowStreaming(const test_support::XDriver& x, xcb_window_t window) override {
    const QImage expected = QImage(QString::fromUtf8(TACHYRA_WINE_STATUS_PICTURE))
                                .convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(expected.isNull())
        << TACHYRA_WINE_STATUS_PICTURE << " is missing: run the Windows window tests first";
    QImage whileRunning;
    const QRect status(12, 412, 310, 55);
    EXPECT_TRUE(ChildProcess::waitUntil(
        [&] {
          whileRunning = grabWindow(x.display(), window);
          return !whileRunning.isNull() &&
                 whileRunning.copy(status).convertToFormat(QImage::Format_RGB888) == expected;
        },
        milliseconds(5000)))
        << "the status panel does not show the running status";
    EXPECT_TRUE(atStart_.save(QString::fromUtf8(TACHYRA_SCREENSHOT_DIR "/wine_window_start.png")));
    EXPECT_TRUE(
        whileRunning.save(QString::fromUtf8(TACHYRA_SCREENSHOT_DIR "/wine_window_running.png")));
  }
  // Wine turns SIGINT into the console's Ctrl-C, which ends the simulator tool.
  void endTools() override {
    simulator->signal(SIGINT);
    EXPECT_EQ(simulator->waitForExit(milliseconds(10000)), 0) << simulator->output();
    board->write("quit\n");
    EXPECT_EQ(board->waitForExit(milliseconds(3000)), 0) << board->output();
  }

 private:
  std::string display_;
  std::string port_;
  fs::path comLink_;
  QImage atStart_;
};

TEST_F(WineWindowSession, ConnectStreamsTheRaceAndDisconnectLeavesTheResetFrameLast) {
  WineWindowDriver driver(home_, display_, port_, comLink_);
  test_support::runWindowSession(driver, home_);
}

// The working folder a Windows shortcut (.lnk) starts its program in; none when the file is not
// a shortcut or names no folder. The shell link format: a header of 0x4C bytes with the flags at
// 0x14, an item list and a link information block when flagged, then counted strings (name,
// relative path, working folder, ...), in UTF-16 when flagged.
std::optional<std::string> shortcutWorkingFolder(const std::string& bytes) {
  const auto at = [&bytes](std::size_t offset, int size) -> std::optional<std::uint32_t> {
    if (offset + static_cast<std::size_t>(size) > bytes.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k) {
      value =
          (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    }
    return value;
  };
  const auto header = at(0, 4);
  const auto flags = at(0x14, 4);
  if (!header || *header != 0x4C || !flags) return std::nullopt;
  std::size_t offset = 0x4C;
  if (*flags & 0x1) {
    const auto size = at(offset, 2);
    if (!size) return std::nullopt;
    offset += 2 + *size;
  }
  if (*flags & 0x2) {
    const auto size = at(offset, 4);
    if (!size) return std::nullopt;
    offset += *size;
  }
  const std::size_t unit = (*flags & 0x80) ? 2 : 1;
  for (const std::uint32_t flag : {0x4u, 0x8u, 0x10u}) {
    if (!(*flags & flag)) continue;
    const auto count = at(offset, 2);
    if (!count || offset + 2 + *count * unit > bytes.size()) return std::nullopt;
    std::string text;
    for (std::size_t k = 0; k < *count; ++k) text += bytes[offset + 2 + k * unit];
    // Wine counts the terminating NUL too.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (flag == 0x10) return text;
    offset += 2 + *count * unit;
  }
  return std::nullopt;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the setup program puts things in the prefix: the programs and the Start-menu entry for
// every user, the settings folder for the current one.
struct SetupPlaces {
  SetupPlaces() {
    const fs::path drive = fs::path(std::getenv("WINEPREFIX")) / "drive_c";
    installed = drive / "Program Files" / "Tachyra";
    const passwd* entry = ::getpwuid(::getuid());
    user = entry != nullptr ? entry->pw_name : "";
    const fs::path appData = drive / "users" / user / "AppData" / "Roaming";
    shortcut = drive / "ProgramData/Microsoft/Windows/Start Menu/Programs/Tachyra.lnk";
    usersShortcut = appData / "Microsoft/Windows/Start Menu/Programs/Tachyra.lnk";
    settings = appData / "Tachyra";
  }
  // What an earlier run may have left.
  void clear() const {
    fs::remove_all(installed);
    fs::remove(shortcut);
    fs::remove(usersShortcut);
    fs::remove_all(settings);
  }
  std::string user;
  fs::path installed;
  fs::path shortcut;
  fs::path usersShortcut;  // where the entry of the installing user alone would be
  fs::path settings;
};

const char* const installedFiles[] = {"tachyra.exe",
                                      "tachyra-cli.exe",
                                      "tachyra-sim.exe",
                                      "tachyra-bridge.exe",
                                      "LICENSE.txt",
                                      "Qt-LGPL-notice.txt",
                                      "LGPL-3.txt",
                                      "GPL-3.txt",
                                      "LiberationSans-LICENSE.txt",
                                      "MinGW-runtime-notice.txt",
                                      "uninstall.exe",
                                      "firmware/tachyra-dashboard-1module.hex",
                                      "firmware/tachyra-dashboard-2module.hex",
                                      "firmware/tachyra-dashboard/tachyra-dashboard.ino",
                                      "firmware/tachyra-dashboard/dashboard.cpp"};

// The setup program of the Windows build, silently, in the prefix: the installed program starts
// and shows its window from the folder the Start-menu entry gives it, and the silent uninstall
// leaves nothing but the settings the user saved.
TEST_F(WineWindowSession, TheSetupProgramInstallsAndUninstallsSilently) {
  ASSERT_TRUE(fs::exists(TACHYRA_WINE_SETUP))
      << "make it with: cmake --build --preset windows --target windows-downloads";
  const SetupPlaces places;
  ASSERT_FALSE(places.user.empty());
  const fs::path& installed = places.installed;
  const fs::path& shortcut = places.shortcut;
  const fs::path& settings = places.settings;
  const std::string uninstallKey =
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tachyra";
  // Where Wine's menu builder would put the desktop entries of the Start-menu entries it sees
  // made; scripts/wine-tests.sh turns it off, so nothing may land there.
  const fs::path desktopData = home_ / "desktop-data";
  const auto wine = [&](const std::vector<std::string>& arguments, const fs::path& folder) {
    ChildProcess child(TACHYRA_WINE, arguments, folder, home_ / "wine.out",
                       {"XDG_DATA_HOME=" + desktopData.string()});
    return child.waitForExit(milliseconds(60000));
  };
  places.clear();

  ASSERT_EQ(wine({TACHYRA_WINE_SETUP, "/S"}, home_.path()), 0);
  for (const char* file : installedFiles) {
    EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
  }
  EXPECT_NE(test_support::readBytes(installed / "Qt-LGPL-notice.txt").find("qt6-base"),
            std::string::npos);
  EXPECT_EQ(wine({"reg", "query", uninstallKey}, home_.path()), 0) << "no uninstall entry";
  // What the system's list of programs shows besides the name: the size, the site and the help.
  for (const char* value : {"EstimatedSize", "URLInfoAbout", "HelpLink", "DisplayVersion"}) {
    EXPECT_EQ(wine({"reg", "query", uninstallKey, "/v", value}, home_.path()), 0) << value;
  }
  // The licence page shows the notice of everything inside.
  const std::string page = test_support::readBytes(TACHYRA_WINE_LICENCE_PAGE);
  for (const char* notice : {"MIT License", "GNU Lesser General Public License", "qt6-base",
                             "winpthreads", "SIL OPEN FONT LICENSE"}) {
    EXPECT_NE(page.find(notice), std::string::npos) << notice;
  }
  // One entry for every user, which starts the program in the folder of the user who starts it;
  // that folder is made now for the installing user and at the next logon for every other.
  ASSERT_TRUE(fs::is_regular_file(shortcut));
  EXPECT_FALSE(fs::exists(places.usersShortcut));
  const auto folder = shortcutWorkingFolder(test_support::readBytes(shortcut));
  ASSERT_TRUE(folder);
  EXPECT_EQ(lowered(*folder), lowered("%APPDATA%\\Tachyra"));
  ASSERT_TRUE(fs::is_directory(settings));
  const std::string activeSetupKey =
      "HKLM\\Software\\Microsoft\\Active Setup\\Installed Components\\Tachyra";
  EXPECT_EQ(wine({"reg", "query", activeSetupKey, "/v", "StubPath"}, home_.path()), 0);

  // Started from there, as the Start menu starts it, the installed program shows its window.
  program_.emplace(TACHYRA_WINE,
                   std::vector<std::string>{"C:\\Program Files\\Tachyra\\tachyra.exe"}, settings,
                   home_ / "tachyra.out", std::vector<std::string>{"DISPLAY=" + display_});
  const auto window = x_->waitForWindow("Tachyra", milliseconds(30000));
  ASSERT_TRUE(window) << "the installed program's window did not appear: " << program_->output();
  ASSERT_TRUE(x_->requestClose(*window));
  EXPECT_EQ(program_->waitForExit(milliseconds(10000)), 0) << program_->output();

  // The user's settings stay; everything the setup program made goes.
  test_support::writeBytes(settings / "config.cfg", "COM3\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  ASSERT_EQ(wine({"C:\\Program Files\\Tachyra\\uninstall.exe", "/S"}, home_.path()), 0);
  // The uninstaller runs on from a copy of itself, so its end shows in the folder.
  EXPECT_TRUE(ChildProcess::waitUntil([&] { return !fs::exists(installed); }, milliseconds(30000)))
      << "left behind in Program Files";
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_NE(wine({"reg", "query", uninstallKey}, home_.path()), 0) << "the uninstall entry stayed";
  EXPECT_NE(wine({"reg", "query", activeSetupKey}, home_.path()), 0) << "the logon step stayed";
  EXPECT_TRUE(fs::is_regular_file(settings / "config.cfg"));
  EXPECT_FALSE(fs::exists(desktopData / "applications"))
      << "Wine's menu builder wrote into the desktop's menus";
}

// The setup program's own pages, as a user goes through them with the Enter key: the licence,
// the folder, the files, and the last page, whose "Run" box (set by default) starts the
// installed program from the user's settings folder, as the Start-menu entry does.
TEST_F(WineWindowSession, TheSetupProgramsPagesInstallAndTheLastOneStartsTheProgram) {
  ASSERT_TRUE(fs::exists(TACHYRA_WINE_SETUP))
      << "make it with: cmake --build --preset windows --target windows-downloads";
  const SetupPlaces places;
  ASSERT_FALSE(places.user.empty());
  places.clear();
  ChildProcess setup(TACHYRA_WINE, {TACHYRA_WINE_SETUP}, home_.path(), home_ / "setup.out",
                     {"DISPLAY=" + display_});
  const auto page = x_->waitForWindow("Tachyra [0-9.]+ Setup ?", milliseconds(30000));
  ASSERT_TRUE(page) << "the setup program's window did not appear: " << setup.output();
  // Each Enter presses the page's default button. The keyboard goes to the setup window (there
  // is no window manager to give it), once the window has had a moment to draw its page.
  const auto press = [&] {
    std::this_thread::sleep_for(milliseconds(1000));
    return x_->xdotool({"windowfocus", "--sync", std::to_string(*page)}).has_value() &&
           x_->xdotool({"key", "Return"}).has_value();
  };
  // The licence page and the folder page, with Tachyra's pictures, to be looked at.
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_TRUE(grabWindow(display_, *page)
                  .save(QString::fromUtf8(TACHYRA_SCREENSHOT_DIR "/wine_setup_licence_page.png")));
  ASSERT_TRUE(press());  // the licence: I Agree
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_TRUE(grabWindow(display_, *page)
                  .save(QString::fromUtf8(TACHYRA_SCREENSHOT_DIR "/wine_setup_folder_page.png")));
  ASSERT_TRUE(press());  // the folder: Install
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] { return fs::is_regular_file(places.installed / "uninstall.exe"); }, milliseconds(30000)))
      << "Install did not install";
  for (const char* file : installedFiles) {
    EXPECT_TRUE(fs::is_regular_file(places.installed / file)) << file;
  }
  ASSERT_TRUE(press());  // the last page: Finish, with Run set
  EXPECT_EQ(setup.waitForExit(milliseconds(10000)), 0) << setup.output();

  const auto window = x_->waitForWindow("Tachyra", milliseconds(30000));
  ASSERT_TRUE(window) << "Finish did not start the program";
  // Wine names the process behind each window, and keeps the process's folder as its own.
  const auto pid = x_->xdotool({"getwindowpid", std::to_string(*window)});
  ASSERT_TRUE(pid && !pid->empty());
  const fs::path processFolder =
      fs::read_symlink("/proc/" + std::to_string(std::stoi(*pid)) + "/cwd");
  EXPECT_EQ(processFolder, fs::canonical(places.settings));
  ASSERT_TRUE(x_->requestClose(*window));
  EXPECT_TRUE(ChildProcess::waitUntil(
      [&] { return !fs::exists("/proc/" + std::to_string(std::stoi(*pid))); }, milliseconds(10000)))
      << "the program did not end when its window closed";

  ChildProcess uninstall(TACHYRA_WINE, {"C:\\Program Files\\Tachyra\\uninstall.exe", "/S"},
                         home_.path(), home_ / "uninstall.out");
  EXPECT_EQ(uninstall.waitForExit(milliseconds(60000)), 0);
  EXPECT_TRUE(
      ChildProcess::waitUntil([&] { return !fs::exists(places.installed); }, milliseconds(30000)));
}

}  // namespace
}  // namespace tachyra
