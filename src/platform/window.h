// The window seam: what the worker and the connection logic do to the window. The Qt window,
// the command-line front end and the tests implement it. Every call may come from the worker's
// thread; the implementation carries it to the window's thread.
#pragma once

#include <functional>
#include <string_view>

namespace tachyra {

enum class MessageIcon { Information, Warning, Error };

class Window {
 public:
  virtual ~Window() = default;
  // Puts a text on the status line.
  virtual void setStatus(std::string_view text) = 0;
  // Shows a modal message box with an OK button only; returns once the user has closed it.
  virtual void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // The application-starting cursor (busy) over the window, or the default one.
  virtual void setBusyCursor(bool busy) = 0;
  // Runs the task on the window's thread, after what is already queued there.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace tachyra
