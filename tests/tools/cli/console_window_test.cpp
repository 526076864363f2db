#include "console_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace tachyra::cli {
namespace {

TEST(OutputLines, FieldsAreEscapedSoEachEventStaysOneLine) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"Waiting for Game", "Waiting for Game"},
      {"Game is running.\nArduino connected.\nWelcome ",
       R"(Game is running.\nArduino connected.\nWelcome )"},
      {R"(C:\ports\COM3)", R"(C:\\ports\\COM3)"},
      // A backslash before an n must not read back as a line feed.
      {"\\n", R"(\\n)"},
      {"a\tb\r\n", R"(a\tb\r\n)"},
      {"Oil temp \u00b0C", "Oil temp \u00b0C"},  // UTF-8 passes unchanged
      // A driver's name that would retitle and clear the terminal.
      {"Evil\033]0;PWNED\a\033[2J", R"(Evil\u001b]0;PWNED\u0007\u001b[2J)"},
      {std::string_view("a\0b", 3), R"(a\u0000b)"},
      {"\x7f\x1f", R"(\u007f\u001f)"},
      // C1 controls as UTF-8 (U+009B is the one-character CSI), and bytes that are not UTF-8.
      {"\xc2\x9b"
       "2J\xc2\x80\xc2\xa0",
       "\\u009b2J\\u0080\xc2\xa0"},
      {"\x9b"
       "2J\xff\xc3",
       R"(\x9b2J\xff\xc3)"},
      {"\xed\xa0\x80\xf0\x9f\x8f\x81", "\\xed\\xa0\\x80\xf0\x9f\x8f\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(escapeField(c.text), c.escaped);
  }
}

TEST(OutputLines, StatusAndMessageLinesHaveTheirFieldsInOrder) {
  EXPECT_EQ(statusLine("Version check failed.\nPlease setup for 1 module."),
            "status\tVersion check failed.\\nPlease setup for 1 module.");
  EXPECT_EQ(messageLine("Connection error", MessageIcon::Warning, "a\tb"),
            "message\tConnection error\twarning\ta\\tb");
  EXPECT_EQ(messageLine("Configuration error", MessageIcon::Information, "x"),
            "message\tConfiguration error\tinformation\tx");
  EXPECT_EQ(messageLine("System error", MessageIcon::Error, "x"),
            "message\tSystem error\terror\tx");
}

TEST(ConsoleWindow, PrintsAStatusOnlyWhenItChanges) {
  std::ostringstream out;
  ConsoleWindow window(out);
  window.setStatus("Waiting for Game");
  window.setStatus("Game is running.");
  window.setStatus("Game is running.");
  window.setStatus("Waiting for Game");
  EXPECT_EQ(out.str(),
            "status\tWaiting for Game\nstatus\tGame is running.\nstatus\tWaiting for Game\n");
}

TEST(ConsoleWindow, MessagesArePrintedEveryTimeAndFieldsAmongThem) {
  std::ostringstream out;
  ConsoleWindow window(out);
  window.showMessage("Please select your unity!", "Configuration error", MessageIcon::Information);
  window.showMessage("Please select your unity!", "Configuration error", MessageIcon::Information);
  window.printField("frame", ";state1;\n");
  EXPECT_EQ(out.str(),
            "message\tConfiguration error\tinformation\tPlease select your unity!\n"
            "message\tConfiguration error\tinformation\tPlease select your unity!\n"
            "frame\t;state1;\\n\n");
}

TEST(ConsoleWindow, RunsPostedTasksInOrderOnTheRunningThread) {
  std::ostringstream out;
  ConsoleWindow window(out);
  std::vector<int> ran;
  std::thread::id ranOn;
  std::thread poster([&] {
    for (int n = 0; n < 3; ++n) {
      window.post([&ran, &ranOn, n] {
        ran.push_back(n);
        ranOn = std::this_thread::get_id();
      });
    }
  });
  poster.join();
  // A task may post another; it runs in the same wait.
  window.post([&] { window.post([&] { ran.push_back(3); }); });
  window.runTasksFor(std::chrono::milliseconds(20));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ConsoleWindow, WaitingForTasksEndsWhenTheTimeIsOver) {
  std::ostringstream out;
  ConsoleWindow window(out);
  const auto started = std::chrono::steady_clock::now();
  window.runTasksFor(std::chrono::milliseconds(30));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(30));
  EXPECT_LT(took, std::chrono::seconds(2));
}

// The bridge's waits: a task or a raise of the wake-up the window shares (the stop signals')
// ends them as soon as the condition holds, long before their limits.
TEST(ConsoleWindow, WaitingUntilAConditionEndsAtTheTaskOrRaiseThatMakesItHold) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const WakeEvent wake;
  std::ostringstream out;
  ConsoleWindow window(out, wake);
  std::atomic<int> requests{0};
  const auto requested = [&] { return requests.load() != 0; };
  const auto within = [](auto limit, auto wait) {
    const auto started = std::chrono::steady_clock::now();
    const bool done = wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    return done;
  };

  bool posted = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(milliseconds(30));
    window.post([&] { posted = true; });
  });
  EXPECT_TRUE(within(seconds(5), [&] { return window.runTasksUntil([&] { return posted; }); }));
  poster.join();

  // A raise without a request is not the end: the wait goes on to its limit.
  std::thread signaller([&] {
    wake.raise();
    std::this_thread::sleep_for(milliseconds(30));
    requests = 1;
    wake.raise();
  });
  EXPECT_TRUE(within(seconds(5), [&] { return window.runTasksUntil(requested, seconds(30)); }));
  signaller.join();

  requests = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(window.runTasksUntil(requested, milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(30));
}

}  // namespace
}  // namespace tachyra::cli
