// The real program end to end, on a virtual X display: it starts in a folder of its own with a
// config.cfg that names a stand-in board's port, published as a virtual port; the test presses
// Connect with xdotool as a user would, sees the handshake and the worker's frames arrive at
// the board, and closes the window as a window manager does. The program must end at once,
// cleanly, without a reset frame. Every wait is bounded; what the test starts, it stops.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "link/frames.h"
#include "platform/serial_port.h"
#include "support/child_process.h"
#include "support/link/stand_in_board.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::ChildProcess;

// Runs a command in `folder` to its end within a time, its output in "xdotool.out" there; its
// exit code (minus the signal's number for an end by a signal), -1 when it did not end in time.
int run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        const fs::path& folder, milliseconds within = milliseconds(5000)) {
  ChildProcess child(
      arguments.front(), {arguments.begin() + 1, arguments.end()}, folder,
      {.environment = environment, .environmentOnly = true, .output = folder / "xdotool.out"});
  return child.waitForExit(within).value_or(-1);
}

// A virtual X display of its own, on the first free display number, which the server reports
// on its standard output; its messages go to "xvfb.err" in `folder`.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& folder) {
    server_.emplace(TACHYRA_XVFB,
                    std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                             "800x600x24"},
                    folder,
                    ChildProcess::Options{.environmentOnly = true, .errors = folder / "xvfb.err"});
    const auto number = server_->nextLine(milliseconds(10000));
    if (!number || number->empty()) {
      throw std::runtime_error("Xvfb did not start: " + server_->errors());
    }
    name_ = ":" + *number;
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot reach Xvfb");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~VirtualDisplay() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

  // The mapped top-level window with this title, once there is one.
  std::optional<xcb_window_t> waitForWindow(const std::string& title, milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      if (const auto found = findWindow(title)) return found;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

  // Asks the window to close, as a window manager's close button does.
  void requestClose(xcb_window_t window) { test_support::requestClose(connection_, window); }

  QImage grab(xcb_window_t window) {
    const auto geometry =
        reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return {};
    const auto image =
        reply(xcb_get_image_reply(connection_,
                                  xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                0, geometry->width, geometry->height, ~0u),
                                  nullptr));
    if (!image || image->depth != 24) return {};
    const QImage view(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                      QImage::Format_RGB32);
    return view.copy();
  }

 private:
  template <class Reply>
  static std::unique_ptr<Reply, decltype(&std::free)> reply(Reply* raw) {
    return {raw, &std::free};
  }

  std::optional<xcb_window_t> findWindow(const std::string& title) {
    const auto tree =
        reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
      const xcb_window_t window = children[index];
      const auto attributes = reply(xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, window), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const auto name =
          reply(xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                       nullptr));
      if (!name) continue;
      const std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                             static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
      if (text == title) return window;
    }
    return std::nullopt;
  }

  std::optional<ChildProcess> server_;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

bool programAvailable(const char* path) {
  return path[0] != '\0' && ::access(path, X_OK) == 0;
}

TEST(MainWindowProgram, ConnectsFromTheWindowAndEndsAtOnceWhenClosedWhileConnected) {
  if (!programAvailable(TACHYRA_XVFB) || !programAvailable(TACHYRA_XDOTOOL)) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh test installs them)";
  }
  // A simulator's block would turn the worker's standby frames into others.
  if (fs::exists("/dev/shm/$pcars$")) GTEST_SKIP() << "a simulator's block is present";
  test_support::TempFolder home;
  const fs::path runtime = home / "run";
  fs::create_directories(runtime / "tachyra" / "ports");
  fs::permissions(runtime, fs::perms::owner_all);
  test_support::PtyPair pty;
  test_support::StandInBoard board(pty);
  const fs::path port = runtime / "tachyra" / "ports" / "dashboard";
  fs::create_symlink(pty.slavePath(), port);
  // The list shows the link by its short name. Loading takes the shift line with its space;
  // saving writes it without.
  test_support::writeBytes(home / "config.cfg",
                           "virtual:dashboard\r\nMetric\r\nRPM\r\n1\r\n 100\r\n5\r\n");

  VirtualDisplay display(home.path());
  const std::vector<std::string> environment = {
      "DISPLAY=" + display.name(), "XDG_RUNTIME_DIR=" + runtime.string(),
      "HOME=" + home.path().string(), "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
  ChildProcess program(
      TACHYRA_PROGRAM, {}, home.path(),
      {.environment = environment, .environmentOnly = true, .output = home / "tachyra.out"});

  const auto window = display.waitForWindow("Tachyra", milliseconds(10000));
  ASSERT_TRUE(window) << "the main window did not appear: " << program.output();
  // Connect, at the middle of button2 (166, 497, 75 by 23), and at once Refresh (257, 150, 65
  // by 23), which the handshake must not take: had it run, the port list would have lost its
  // choice and the saved port line would be empty.
  const std::string id = std::to_string(*window);
  ASSERT_EQ(run({TACHYRA_XDOTOOL, "mousemove", "--sync", "--window", id, "203", "508", "click", "1",
                 "mousemove", "--sync", "--window", id, "289", "161", "click", "1"},
                environment, home.path()),
            0)
      << test_support::readBytes(home / "xdotool.out");

  // The handshake, then the worker's standby frames while no simulator runs.
  ASSERT_TRUE(board.waitUntil(
      [](const std::vector<test_support::StandInBoard::Frame>& frames) {
        return frames.size() >= 4 && frames.back().text == standbyFrame;
      },
      milliseconds(8000)))
      << board.frames().size() << " frames";
  const auto frames = board.frames();
  EXPECT_EQ(frames[0].text, ";VER;");
  EXPECT_EQ(frames[2].text, startFrame);
  EXPECT_EQ(test_support::readBytes(home / "config.cfg"),
            "virtual:dashboard\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  const QImage picture = display.grab(*window);
  EXPECT_EQ(picture.size(), QSize(334, 527));
  EXPECT_TRUE(
      picture.save(QCoreApplication::applicationDirPath() + "/main_window_program_connected.png"));

  const auto closing = Clock::now();
  display.requestClose(*window);
  const auto exitCode = program.waitForExit(milliseconds(3000));
  const auto closeMs = std::chrono::duration_cast<milliseconds>(Clock::now() - closing).count();
  ASSERT_TRUE(exitCode) << "the program did not end: " << program.output();
  EXPECT_EQ(*exitCode, 0) << program.output();
  EXPECT_LT(closeMs, 1500);
  for (const auto& frame : board.frames()) EXPECT_NE(frame.text, resetFrame(0));
  const auto probe = makeSystemSerialPort();
  EXPECT_NO_THROW(probe->open(port.string())) << "the program let go of the port";
}

}  // namespace
}  // namespace tachyra
