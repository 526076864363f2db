// The Qt side of the window seam on its own: calls from other threads carried to the window's
// thread in order, the statuses it leaves out, posted tasks, and message boxes for another
// thread.
#include "ui/qt_window_seam.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/box_answerer.h"

namespace tachyra {
namespace {

using test_support::BoxAnswerer;

class QtWindowSeam : public ::testing::Test {
 protected:
  QWidget widget;
  std::vector<std::string> statuses;
  QtWindow seam{widget, [this](const QString& text) { statuses.push_back(text.toStdString()); }};
};

TEST_F(QtWindowSeam, CallsFromAnotherThreadAreCarriedToTheWindowsThreadInOrder) {
  std::thread([this] {
    seam.setStatus("Wait of version check.");
    seam.setBusyCursor(true);
    seam.setStatus("Waiting for Game");
  }).join();
  EXPECT_TRUE(statuses.empty()) << "nothing touched the widgets from the other thread";
  QCoreApplication::processEvents();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Wait of version check.", "Waiting for Game"}));
  EXPECT_EQ(widget.cursor().shape(), Qt::BusyCursor);
  seam.setBusyCursor(false);
  EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor) << "the default cursor again";
}

// The worker sets its status on every pass. A text the line shows already, or will show once
// the queue has run, is not carried again; any other is, as before.
TEST_F(QtWindowSeam, AStatusTheLineWillShowAnywayIsNotCarriedAgain) {
  const auto fromWorker = [this](std::vector<std::string> texts) {
    std::thread([&] {
      for (const std::string& text : texts) seam.setStatus(text);
    }).join();
  };
  fromWorker({"running A", "running A", "running B", "running B", "running A"});
  QCoreApplication::processEvents();
  fromWorker({"running A"});
  QCoreApplication::processEvents();
  EXPECT_EQ(statuses, (std::vector<std::string>{"running A", "running B", "running A"}));

  // A text from the window's own thread replaces it, so the worker's next one is shown again.
  statuses.clear();
  seam.setStatus("Successful disconnected.");
  fromWorker({"running A"});
  QCoreApplication::processEvents();
  // Shown at once, then overtaken by the status still queued, which the repeat matches.
  fromWorker({"running B"});
  seam.setStatus("the window's own");
  fromWorker({"running B"});
  QCoreApplication::processEvents();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Successful disconnected.", "running A",
                                                "the window's own", "running B"}));
}

TEST_F(QtWindowSeam, PostedTasksRunInOrderOnTheWindowsThreadAndNeverOnceTheWindowCloses) {
  std::vector<int> ran;
  seam.post([&] { ran.push_back(1); });
  std::thread([&] {
    seam.post([&] { ran.push_back(2); });
    seam.setStatus("between");
    seam.post([&] { ran.push_back(3); });
  }).join();
  EXPECT_TRUE(ran.empty()) << "posted tasks wait for the window's thread's events";
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(statuses, std::vector<std::string>{"between"});
  ran.clear();

  seam.post([&] { ran.push_back(4); });
  seam.closing();
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran.empty());
}

TEST_F(QtWindowSeam, AMessageBoxFromAnotherThreadWaitsForTheUserOrForTheWindowToClose) {
  for (const bool userCloses : {true, false}) {
    SCOPED_TRACE(userCloses ? "the user presses OK" : "the window closes");
    QtWindow window(widget, [](const QString&) {});
    std::atomic<bool> returned = false;
    BoxAnswerer user(false);
    bool returnedWhileOpen = true;
    user.onBox = [&](QMessageBox& box) {
      QTest::qWait(100);
      returnedWhileOpen = returned;
      if (userCloses) {
        box.button(QMessageBox::Ok)->click();
      } else {
        window.closing();
      }
    };
    auto shown = std::async(std::launch::async, [&] {
      window.showMessage("Lost connection to Arduino on <ttyUSB0>.", "Connection lost",
                         MessageIcon::Warning);
      returned = true;
    });
    // Generous: under Wine, on a display without a window manager, a box takes about 2 s to go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10'000));
    shown.get();
    EXPECT_FALSE(returnedWhileOpen);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, "Lost connection to Arduino on <ttyUSB0>.");
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace tachyra
