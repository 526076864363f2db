// The core's seams as the Qt window implements them: the window seam (status line, message
// boxes, cursor, queued calls) and a sleeper that the window's closing cuts short. Widgets are
// touched on the window's thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sleeper.h"
#include "platform/wake_event.h"
#include "platform/window.h"

class QMessageBox;
class QSocketNotifier;
class QWidget;

namespace tachyra {

class QtWindow final : public Window {
 public:
  // `window` is the parent of the message boxes and carries the cursor; `showStatus` puts a
  // text on its status line. Both are used on the window's thread, the thread that makes this.
  QtWindow(QWidget& window, std::function<void(const QString&)> showStatus);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  // From the window's thread these act at once; from another thread they are queued to it. A
  // status from another thread that the line will be showing by the time it would run is
  // dropped: the worker sets the same one on every pass.
  void setStatus(std::string_view text) override;
  void setBusyCursor(bool busy) override;
  // From another thread this waits until the user has closed the box, or until the window
  // closes, whichever comes first.
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  // Always queued, even from the window's thread, and run in the order posted.
  void post(std::function<void()> task) override;

  // The window closes: every message box gives up (waiting threads return, open boxes close),
  // and queued tasks no longer run.
  void closing();

 private:
  bool onWindowThread() const { return QThread::currentThread() == receiver_.thread(); }
  bool isClosing() const;
  void showBox(const QString& text, const QString& caption, MessageIcon icon);
  // Queues the task and wakes the window's thread to run it. The task crosses the threads
  // under mutex_ and the wake-up through the wake event's descriptor, both of which the race
  // checker sees; Qt's cross-thread calls are not (Debian's Qt is not built for it).
  void enqueue(std::function<void()> task);
  void wakeWindowThread();
  void runQueued();

  QWidget& window_;
  std::function<void(const QString&)> showStatus_;
  QObject receiver_;

  mutable std::mutex mutex_;
  std::condition_variable boxClosed_;  // a box shown for another thread closed, or closing()
  bool closing_ = false;
  std::deque<std::function<void()>> queued_;
  // The text the status line shows once the queued statuses have run, and how many are queued.
  std::optional<std::string> statusAfterQueue_;
  int statusesQueued_ = 0;

  // The window's thread's alone.
  std::vector<QPointer<QMessageBox>> openBoxes_;

  // A wake event whose descriptor the window's thread watches; without one (on Windows, or
  // when the system gives none), a queued Qt call wakes it.
  std::optional<WakeEvent> wake_;
  QSocketNotifier* wakeNotifier_ = nullptr;
};

}  // namespace tachyra
