// The least a Qt 6 window costs: an application and one empty widget of the main window's size,
// shown. bench/footprint.sh measures it beside the program's window, so the window's own share
// can be told from what the toolkit takes anyway.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare Qt window");
  window.setFixedSize(334, 527);
  window.show();
  return QApplication::exec();
}
