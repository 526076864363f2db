// The user in front of a window's message boxes, for the window tests.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace tachyra::test_support {

struct Box {
  std::string text;
  std::string caption;
  QMessageBox::Icon icon;
  int buttons;
};

// Plays the user in front of the message boxes: writes down each box the program opens and,
// unless told to leave them open, presses its OK button. It looks from a timer, which also
// runs inside the boxes' own event loops and inside Connect's.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(bool pressOk = true) : pressOk_(pressOk) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(5);
  }
  std::vector<Box> boxes;
  // Runs once for each box, after it is written down.
  std::function<void(QMessageBox&)> onBox;

 private:
  void look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box == last_.data()) return;
    last_ = box;
    boxes.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(),
                     static_cast<int>(box->buttons().size())});
    if (onBox) onBox(*box);
    if (pressOk_ && last_ && box->button(QMessageBox::Ok)) box->button(QMessageBox::Ok)->click();
  }

  bool pressOk_;
  QTimer timer_;
  QPointer<QMessageBox> last_;
};

}  // namespace tachyra::test_support
