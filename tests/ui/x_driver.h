// Driving a program's windows on an X display from outside, as a user would: xdotool finds the
// windows and works the pointer and the keyboard, and a close request goes as a window manager's
// close button sends it. Every wait is bounded.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "close_request.h"
#include "support/child_process.h"

namespace tachyra::test_support {

class XDriver {
 public:
  // `folder` takes xdotool's output.
  XDriver(std::string display, std::filesystem::path folder)
      : display_(std::move(display)), folder_(std::move(folder)) {}

  const std::string& display() const { return display_; }

  // Runs xdotool to its end; its output, none when it failed or did not end in time.
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const {
    ChildProcess tool(TACHYRA_XDOTOOL, arguments, folder_, folder_ / "xdotool.out",
                      {"DISPLAY=" + display_});
    if (tool.waitForExit(std::chrono::milliseconds(5000)) != 0) return std::nullopt;
    return tool.output();
  }

  // The shown window of exactly that title (a regular expression), once one appears.
  std::optional<xcb_window_t> waitForWindow(const std::string& title,
                                            std::chrono::milliseconds limit) const {
    std::optional<xcb_window_t> window;
    ChildProcess::waitUntil(
        [&] {
          const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
          if (!found || found->empty()) return false;
          window = static_cast<xcb_window_t>(std::stoul(*found));
          return true;
        },
        limit);
    return window;
  }

  // A left click in the window's client area, at the middle of a control.
  bool click(xcb_window_t window, int x, int y) const {
    return xdotool({"mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                    std::to_string(y), "click", "1"})
        .has_value();
  }

  // Asks the window to close, on a connection of its own.
  bool requestClose(xcb_window_t window) const {
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    const bool sent =
        !xcb_connection_has_error(connection) && test_support::requestClose(connection, window);
    xcb_disconnect(connection);
    return sent;
  }

 private:
  std::string display_;
  std::filesystem::path folder_;
};

}  // namespace tachyra::test_support
