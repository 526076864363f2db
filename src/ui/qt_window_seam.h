// The core's seams as the Qt window implements them: the window seam (status line, message
// boxes, cursor, posting), the main window's controls reachable from any thread, and a sleeper
// that the window's closing cuts short. Widgets are touched on the window's thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window_form.h"
#include "platform/sleeper.h"
#include "platform/window.h"

class QMessageBox;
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

  // From the window's thread these act at once; from another thread they are queued to it.
  void setStatus(std::string_view text) override;
  void setBusyCursor(bool busy) override;
  // From another thread this waits until the user has closed the box, or until the window
  // closes, whichever comes first.
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  // Always queued, even from the window's thread.
  void post(std::function<void()> task) override;

  // While held, posted tasks wait; releasing runs them in order. Connect holds them, so that
  // a worker's completion never runs in the middle of a handshake.
  void holdPosted();
  void releasePosted();

  // The window closes: every message box gives up (waiting threads return, open boxes close),
  // and posted tasks no longer run.
  void closing();

  // The object on the window's thread that queued calls are delivered to.
  QObject& receiver() { return receiver_; }

 private:
  bool onWindowThread() const { return QThread::currentThread() == receiver_.thread(); }
  bool isClosing() const;
  void showBox(const QString& text, const QString& caption, MessageIcon icon);
  void run(std::function<void()> task);

  QWidget& window_;
  std::function<void(const QString&)> showStatus_;
  QObject receiver_;

  mutable std::mutex mutex_;
  std::condition_variable boxClosed_;  // a box shown for another thread closed, or closing()
  bool closing_ = false;

  // The window's thread's alone.
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
  std::vector<QPointer<QMessageBox>> openBoxes_;
};

// The main window's controls for a caller on any thread: a call from another thread runs on
// the window's thread and waits for it there. Only Connect's helper thread calls from outside,
// and only while the window's thread runs the event loop that waits for it.
class MarshallingForm final : public MainWindowForm {
 public:
  MarshallingForm(MainWindowForm& form, QObject& receiver) : form_(form), receiver_(receiver) {}

  std::vector<std::string> items(ChoiceList list) const override;
  int selectedIndex(ChoiceList list) const override;
  void select(ChoiceList list, int index) override;
  void setEnabled(ChoiceList list, bool enabled) override;
  int sliderValue(Slider slider) const override;
  void setSliderValue(Slider slider, int value) override;
  void setSliderLabel(Slider slider, std::string_view text) override;
  void setControlEnabled(Control control, bool enabled) override;
  void setPortItems(std::vector<std::string> names) override;

 private:
  void onWindowThread(const std::function<void()>& call) const;

  MainWindowForm& form_;
  QObject& receiver_;
};

// Pauses in real time until the window closes; from then on every pause returns at once, so a
// worker or a handshake that is being ended does not sit out its pauses.
class ClosingSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override;
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool awake_ = false;
};

}  // namespace tachyra
