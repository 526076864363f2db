#include "ui/qt_window_seam.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ui/qt_text.h"

namespace tachyra {
QtWindow::QtWindow(QWidget& window, std::function<void(const QString&)> showStatus)
    : window_(window), showStatus_(std::move(showStatus)) {
  // Without a wake event, or where it is no descriptor (Windows), a queued Qt call wakes the
  // window's thread instead.
  try {
    wake_.emplace();
  } catch (const std::runtime_error&) {
    return;
  }
  const std::optional<int> descriptor = wake_->descriptor();
  if (!descriptor) {
    wake_.reset();
    return;
  }
  wakeNotifier_ = new QSocketNotifier(*descriptor, QSocketNotifier::Read, &receiver_);
  QObject::connect(wakeNotifier_, &QSocketNotifier::activated, &receiver_, [this] {
    // Emptied first: a task that opens a box runs an event loop that must see later ones.
    wake_->wait(std::chrono::milliseconds(0));
    runQueued();
  });
}

QtWindow::~QtWindow() {
  closing();
  delete wakeNotifier_;
}

bool QtWindow::isClosing() const {
  const std::lock_guard lock(mutex_);
  return closing_;
}

void QtWindow::setStatus(std::string_view text) {
  if (onWindowThread()) {
    {
      // With statuses still queued the last of them is what the line ends up showing.
      const std::lock_guard lock(mutex_);
      if (statusesQueued_ == 0) statusAfterQueue_ = std::string(text);
    }
    showStatus_(toQString(text));
    return;
  }
  {
    // Checked, recorded and queued under one lock, so the record follows the queue's order
    // whichever threads set the status.
    const std::lock_guard lock(mutex_);
    if (closing_ || statusAfterQueue_ == text) return;
    statusAfterQueue_ = std::string(text);
    ++statusesQueued_;
    queued_.push_back([this, status = toQString(text)] {
      {
        const std::lock_guard taken(mutex_);
        --statusesQueued_;
      }
      showStatus_(status);
    });
  }
  wakeWindowThread();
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
  enqueue(apply);
}

void QtWindow::showMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  const QString boxText = toQString(text);
  const QString boxCaption = toQString(caption);
  if (onWindowThread()) {
    if (!isClosing()) showBox(boxText, boxCaption, icon);
    return;
  }
  // Shared with the queued task, which may still come after this thread has given up.
  const auto closed = std::make_shared<bool>(false);
  enqueue([this, closed, boxText, boxCaption, icon] {
    if (!isClosing()) showBox(boxText, boxCaption, icon);
    {
      const std::lock_guard lock(mutex_);
      *closed = true;
    }
    boxClosed_.notify_all();
  });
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
  enqueue(std::move(task));
}

void QtWindow::enqueue(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    queued_.push_back(std::move(task));
  }
  wakeWindowThread();
}

void QtWindow::wakeWindowThread() {
  if (wake_) {
    wake_->raise();
    return;
  }
  QMetaObject::invokeMethod(
      &receiver_, [this] { runQueued(); }, Qt::QueuedConnection);
}

// Each wake-up runs what is queued by then; a task may show a box, whose own event loop can
// run a later wake-up, so every task is taken out before it runs.
void QtWindow::runQueued() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(mutex_);
      if (closing_ || queued_.empty()) return;
      task = std::move(queued_.front());
      queued_.pop_front();
    }
    task();
  }
}

void QtWindow::closing() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(queued_);
  }
  boxClosed_.notify_all();
  // Copied: closing a box ends its exec() only once control returns to it, but be safe
  // against the list changing all the same.
  const std::vector<QPointer<QMessageBox>> open = openBoxes_;
  for (const QPointer<QMessageBox>& box : open) {
    if (box) box->done(QMessageBox::Ok);
  }
}

}  // namespace tachyra
