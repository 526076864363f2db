// A window that writes down what it was asked to show. Calls may come from the worker's
// thread; tasks posted to the window's thread wait in a queue until the test runs them.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace tachyra::test_support {

struct Message {
  std::string text;
  std::string caption;
  MessageIcon icon;
  bool operator==(const Message&) const = default;
};

class RecordingWindow : public Window {
 public:
  void setStatus(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    statuses.emplace_back(text);
  }
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    {
      const std::lock_guard lock(mutex_);
      messages.push_back({std::string(text), std::string(caption), icon});
    }
    if (onMessage) onMessage();
  }
  void setBusyCursor(bool busy) override {
    const std::lock_guard lock(mutex_);
    cursor.push_back(busy);
  }
  void post(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }

  // Runs the posted tasks, as the window's thread would; the number run.
  int runPosted() {
    int run = 0;
    for (;;) {
      std::function<void()> task;
      {
        const std::lock_guard lock(mutex_);
        if (posted_.empty()) return run;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++run;
    }
  }
  // Waits up to `bound` in real time for a task from another thread and runs the first one
  // queued; false when none came.
  bool runNextPosted(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::function<void()> task;
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (!posted_.empty()) {
          task = std::move(posted_.front());
          posted_.pop_front();
          break;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    task();
    return true;
  }
  std::size_t postedCount() const {
    const std::lock_guard lock(mutex_);
    return posted_.size();
  }
  std::string lastStatus() const {
    const std::lock_guard lock(mutex_);
    return statuses.empty() ? std::string() : statuses.back();
  }

  // Read them once the threads that write them have ended.
  std::vector<std::string> statuses;
  std::vector<Message> messages;
  std::vector<bool> cursor;  // true: busy
  // Runs after each message is recorded, as the user closing the box.
  std::function<void()> onMessage;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace tachyra::test_support
