#include "console_window.h"

namespace tachyra::cli {

namespace {

void appendHex(std::string& out, std::string_view prefix, unsigned value, int digits) {
  constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t wellFormedLength(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Texts come from the simulator's block and the board's replies, so a control character in
// them could drive the terminal that shows this output; none gets through as it is.
std::string escapeField(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            appendHex(escaped, "\\u", c, 4);
          } else {
            escaped += static_cast<char>(c);
          }
      }
      ++at;
      continue;
    }
    const std::size_t length = wellFormedLength(text.substr(at));
    if (length == 0) {
      // Not UTF-8: a terminal might take the byte for an 8-bit control.
      appendHex(escaped, "\\x", c, 2);
      ++at;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls.
      appendHex(escaped, "\\u", static_cast<unsigned char>(text[at + 1]), 4);
      at += 2;
    } else {
      escaped.append(text.substr(at, length));
      at += length;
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
  print_(line);
}

}  // namespace tachyra::cli
