// The least a Qt 6 window with the main window's kinds of controls costs: an application and
// one window of its size with a menu bar, a picture, text labels, a drop-down list, a slider,
// a push button and a sunken, wrapping text panel, shown. bench/footprint.sh measures it beside
// the program's window, so the window's own share can be told from what the toolkit takes.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

namespace {

template <class Control>
Control* place(Control* control, int x, int y, int width, int height) {
  control->setGeometry(x, y, width, height);
  return control;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare Qt window");
  window.setFixedSize(334, 527);

  QMenuBar* menu = place(new QMenuBar(&window), 0, 0, 334, 24);
  menu->addMenu("Help")->addAction("About");
  QPixmap picture(309, 122);
  picture.fill(Qt::darkGray);
  place(new QLabel(&window), 13, 24, 309, 122)->setPixmap(picture);
  place(new QLabel("A text label", &window), 12, 153, 100, 13);
  place(new QComboBox(&window), 124, 151, 198, 21)->addItems({"One", "Two"});
  QSlider* slider = place(new QSlider(Qt::Horizontal, &window), 124, 313, 198, 45);
  slider->setRange(0, 100);
  QLabel* panel = place(new QLabel("A status\nof two lines", &window), 12, 412, 310, 55);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setWordWrap(true);
  place(new QPushButton("A button", &window), 166, 497, 75, 23);

  window.show();
  return QApplication::exec();
}
