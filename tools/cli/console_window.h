// The window seam on a console: the status line and the message boxes become lines of text,
// and the thread that runs runTasksFor plays the window's thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/wake_event.h"
#include "platform/window.h"

namespace tachyra::cli {

// A text as one field of an output line: backslash, line feed, carriage return and tab are
// written as "\\", "\n", "\r" and "\t", so a line never breaks and fields never run together;
// every other control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) as "\uXXXX" and
// a byte that is not UTF-8 as "\xXX", so nothing in a text can drive a terminal.
std::string escapeField(std::string_view text);

std::string_view iconName(MessageIcon icon);

// "status\tTEXT" and "message\tCAPTION\tICON\tTEXT", without the line feed.
std::string statusLine(std::string_view text);
std::string messageLine(std::string_view caption, MessageIcon icon, std::string_view text);

class ConsoleWindow final : public Window {
 public:
  // Each line goes to `print`, without its line feed, one at a time; tasks are waited for on a
  // wake-up of its own.
  explicit ConsoleWindow(std::function<void(std::string line)> print)
      : print_(std::move(print)), ownWake_(std::in_place), wake_(*ownWake_) {}
  // The same, waiting on `wake`, which others raise too: the stop signals' handler ends a wait
  // with it.
  ConsoleWindow(std::function<void(std::string line)> print, const WakeEvent& wake)
      : print_(std::move(print)), wake_(wake) {}
  // Lines to `out`, flushed one by one.
  explicit ConsoleWindow(std::ostream& out) : ConsoleWindow(printTo(out)) {}
  ConsoleWindow(std::ostream& out, const WakeEvent& wake) : ConsoleWindow(printTo(out), wake) {}

  // Printed only when the text differs from the last one: a running pass sets the same text
  // many times a second.
  void setStatus(std::string_view text) override;
  // Printed at once; nobody is there to close it, so it returns at once too.
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  void setBusyCursor(bool) override {}
  void post(std::function<void()> task) override;

  // Runs the posted tasks, those already queued and those that come, until `wait` is over.
  void runTasksFor(std::chrono::milliseconds wait);
  // Runs the posted tasks until `done` holds, or until `limit` is over when one is given; true
  // when `done` held. `done` is asked before the first wait and after each task and each
  // raise of the wake-up, and the thread sleeps in between.
  bool runTasksUntil(const std::function<bool()>& done,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // "KIND\tTEXT" as a line of its own among the window's lines, from any thread.
  void printField(std::string_view kind, std::string_view text);

 private:
  static std::function<void(std::string)> printTo(std::ostream& out) {
    return [&out](std::string line) { out << line << '\n' << std::flush; };
  }
  void printLine(const std::string& line);
  // Runs what is queued by now, and what those tasks post.
  void runQueued();

  std::function<void(std::string)> print_;
  std::optional<WakeEvent> ownWake_;
  const WakeEvent& wake_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::optional<std::string> lastStatus_;
};

}  // namespace tachyra::cli
