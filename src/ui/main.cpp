// The process entry: the application with the platform's own style, and the main window until
// it closes. The program reads no command-line arguments, so Qt is handed the program's name
// alone. On Windows, Qt's entry point (WinMain, for a program without a console) calls this
// main with the arguments, which stay unread.
#include <QApplication>

#include "ui/main_window.h"

int main(int, char**) {
  int argc = 1;
  char name[] = "tachyra";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  // Lets the desktop match the window with the installed tachyra.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tachyra"));

  tachyra::DashboardState dashboard;
  tachyra::Form1 window(dashboard);
  window.show();
  return application.exec();
}
