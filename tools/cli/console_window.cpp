#include "console_window.h"

namespace tachyra::cli {

std::string escapeField(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string_view iconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return "information";
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Error: return "error";
  }
  return "information";
}

std::string statusLine(std::string_view text) {
  return "status\t" + escapeField(text);
}

std::string messageLine(std::string_view caption, MessageIcon icon, std::string_view text) {
  return "message\t" + escapeField(caption) + "\t" + std::string(iconName(icon)) + "\t" +
         escapeField(text);
}

void ConsoleWindow::setStatus(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (lastStatus_ == text) return;
  lastStatus_ = std::string(text);
  printLine(statusLine(text));
}

void ConsoleWindow::showMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  const std::lock_guard lock(mutex_);
  printLine(messageLine(caption, icon, text));
}

void ConsoleWindow::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.raise();
}

void ConsoleWindow::runTasksFor(std::chrono::milliseconds wait) {
  runTasksUntil([] { return false; }, wait);
}

bool ConsoleWindow::runTasksUntil(const std::function<bool()>& done,
                                  std::optional<std::chrono::milliseconds> limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  for (;;) {
    runQueued();
    if (done()) return true;
    std::optional<std::chrono::milliseconds> left;
    if (limit) {
      left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left->count() <= 0) return false;
    }
    // A task posted since the queue was last found empty has raised the wake-up already.
    wake_.wait(left);
  }
}

void ConsoleWindow::runQueued() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // A task may set the status or post again.
    lock.unlock();
    task();
    lock.lock();
  }
}

void ConsoleWindow::printField(std::string_view kind, std::string_view text) {
  const std::lock_guard lock(mutex_);
  printLine(std::string(kind) + "\t" + escapeField(text));
}

// Under mutex_, so lines from the two threads never mix.
void ConsoleWindow::printLine(const std::string& line) {
  out_ << line << '\n' << std::flush;
}

}  // namespace tachyra::cli
