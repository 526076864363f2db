// The process entry: the application with the platform's own style, and the main window until
// it closes. The program reads no command-line arguments, so Qt is handed the program's name
// alone. On Windows, Qt's entry point (WinMain, for a program without a console) calls this
// main with the arguments, which stay unread.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/display_environment.h"
#include "ui/main_window.h"

namespace {

constexpr char noDisplayText[] =
    "tachyra: no display to show the window on; start it on a desktop, or use tachyra-cli on a "
    "rig without one\n";

// Qt's messages while it starts, held back: a start that fails needs only the one line.
std::vector<std::string>& startMessageLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A display that is named but cannot be reached ends Qt's start with a fatal message: told in
// the same line, with the ordinary exit of a failed start instead of an abort.
void startMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(noDisplayText, stderr);
    std::_Exit(1);
  }
  startMessageLines().push_back(message.toLocal8Bit().toStdString());
}

}  // namespace

int main(int, char**) {
  // Where the windows need a named display, Qt's start is watched for a display it cannot
  // reach; on Windows it goes as Qt has it.
  const bool needsDisplay = tachyra::windowsNeedANamedDisplay();
  if (needsDisplay && tachyra::noDisplayNamed()) {
    std::fputs(noDisplayText, stderr);
    return 1;
  }
  const QtMessageHandler previous = needsDisplay ? qInstallMessageHandler(startMessages) : nullptr;

  int qtArgc = 1;
  char name[] = "tachyra";
  char* qtArgv[] = {name, nullptr};
  QApplication application(qtArgc, qtArgv);
  if (needsDisplay) {
    qInstallMessageHandler(previous);
    for (const std::string& line : startMessageLines()) std::cerr << line << '\n';
    startMessageLines().clear();
  }
  // Lets the desktop match the window with the installed tachyra.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tachyra"));

  tachyra::DashboardState dashboard;
  tachyra::Form1 window(dashboard);
  window.show();
  return application.exec();
}
