#include "ui/qt_window_seam.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "ui/qt_text.h"

namespace tachyra {
QtWindow::QtWindow(QWidget& window, std::function<void(const QString&)> showStatus)
    : window_(window), showStatus_(std::move(showStatus)) {}

QtWindow::~QtWindow() {
  closing();
}

bool QtWindow::isClosing() const {
  const std::lock_guard lock(mutex_);
  return closing_;
}

void QtWindow::setStatus(std::string_view text) {
  QString status = toQString(text);
  if (onWindowThread()) {
    showStatus_(status);
    return;
  }
  QMetaObject::invokeMethod(
      &receiver_, [this, status] { showStatus_(status); }, Qt::QueuedConnection);
}

void QtWindow::setBusyCursor(bool busy) {
  const auto apply = [this, busy] {
    if (busy) {
      window_.setCursor(Qt::BusyCursor);
    } else {
      window_.unsetCursor();
    }
  };
  if (onWindowThread()) {
    apply();
    return;
  }
  QMetaObject::invokeMethod(&receiver_, apply, Qt::QueuedConnection);
}

void QtWindow::showMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  const QString boxText = toQString(text);
  const QString boxCaption = toQString(caption);
  if (onWindowThread()) {
    if (!isClosing()) showBox(boxText, boxCaption, icon);
    return;
  }
  // Shared with the queued call, which may still come after this thread has given up.
  const auto closed = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      &receiver_,
      [this, closed, boxText, boxCaption, icon] {
        if (!isClosing()) showBox(boxText, boxCaption, icon);
        {
          const std::lock_guard lock(mutex_);
          *closed = true;
        }
        boxClosed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // The window's closing joins this thread; waiting on for a box would deadlock it.
  boxClosed_.wait(lock, [&] { return *closed || closing_; });
}

void QtWindow::showBox(const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(messageBoxIcon(icon), caption, text, QMessageBox::Ok, &window_);
  // Port and driver names are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  openBoxes_.emplace_back(&box);
  box.exec();
  std::erase_if(openBoxes_, [&box](const QPointer<QMessageBox>& open) {
    return open.isNull() || open.data() == &box;
  });
}

void QtWindow::post(std::function<void()> task) {
  QMetaObject::invokeMethod(
      &receiver_, [this, task] { run(task); }, Qt::QueuedConnection);
}

void QtWindow::run(std::function<void()> task) {
  if (isClosing()) return;
  if (holding_) {
    held_.push_back(std::move(task));
    return;
  }
  task();
}

void QtWindow::holdPosted() {
  holding_ = true;
}

void QtWindow::releasePosted() {
  holding_ = false;
  std::vector<std::function<void()>> held = std::exchange(held_, {});
  for (std::function<void()>& task : held) run(std::move(task));
}

void QtWindow::closing() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  boxClosed_.notify_all();
  held_.clear();
  // Copied: closing a box ends its exec() only once control returns to it, but be safe
  // against the list changing all the same.
  const std::vector<QPointer<QMessageBox>> open = openBoxes_;
  for (const QPointer<QMessageBox>& box : open) {
    if (box) box->done(QMessageBox::Ok);
  }
}

void MarshallingForm::onWindowThread(const std::function<void()>& call) const {
  if (QThread::currentThread() == receiver_.thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(
      &receiver_, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

std::vector<std::string> MarshallingForm::items(ChoiceList list) const {
  std::vector<std::string> items;
  onWindowThread([&] { items = form_.items(list); });
  return items;
}

int MarshallingForm::selectedIndex(ChoiceList list) const {
  int index = -1;
  onWindowThread([&] { index = form_.selectedIndex(list); });
  return index;
}

void MarshallingForm::select(ChoiceList list, int index) {
  onWindowThread([&] { form_.select(list, index); });
}

void MarshallingForm::setEnabled(ChoiceList list, bool enabled) {
  onWindowThread([&] { form_.setEnabled(list, enabled); });
}

int MarshallingForm::sliderValue(Slider slider) const {
  int value = 0;
  onWindowThread([&] { value = form_.sliderValue(slider); });
  return value;
}

void MarshallingForm::setSliderValue(Slider slider, int value) {
  onWindowThread([&] { form_.setSliderValue(slider, value); });
}

void MarshallingForm::setSliderLabel(Slider slider, std::string_view text) {
  onWindowThread([&] { form_.setSliderLabel(slider, text); });
}

void MarshallingForm::setControlEnabled(Control control, bool enabled) {
  onWindowThread([&] { form_.setControlEnabled(control, enabled); });
}

void MarshallingForm::setPortItems(std::vector<std::string> names) {
  onWindowThread([&] { form_.setPortItems(std::move(names)); });
}

void ClosingSleeper::sleepMs(int milliseconds) {
  useFinePauses();
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return awake_; });
}

void ClosingSleeper::wake() {
  {
    const std::lock_guard lock(mutex_);
    awake_ = true;
  }
  woken_.notify_all();
}

}  // namespace tachyra
