// The process entry: the application with the platform's own style, and the main window until
// it closes. Qt is handed the program's name alone, so that no option of Qt's own changes the
// window. On Windows, Qt's entry point (WinMain, for a program without a console) calls this
// main with the arguments.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_folder.h"
#include "ui/main_window.h"
#include "ui/program_options.h"
#include "version.h"

namespace {

constexpr char noDisplayText[] =
    "tachyra: no display to show the window on; start it on a desktop, or use tachyra-cli on a "
    "rig without one\n";

#ifndef _WIN32
// The X and Wayland platforms need a display named in the environment; without one, Qt would
// end the program with an abort and a page of advice.
bool noDisplayNamed() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = platform != nullptr ? platform : "";
  return chosen.empty() || chosen.starts_with("xcb") || chosen.starts_with("wayland");
}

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
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string_view program = "tachyra";
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const tachyra::ProgramOptions options = tachyra::parseProgramOptions(arguments);
  if (!options.error.empty()) {
    std::cerr << program << ": " << options.error << "\nTry '" << program
              << " --help' for more information.\n";
    return 2;
  }
  if (options.help) {
    std::cout << tachyra::programUsage(program) << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << program << ' ' << tachyra::ver << '\n' << std::flush;
    return 0;
  }
  if (options.configFolder) {
    if (const std::error_code error = tachyra::enterUserSettingsFolder()) {
      std::cerr << program << ": cannot use the settings folder "
                << tachyra::userSettingsFolder().value_or("(no home folder)").string() << ": "
                << error.message() << '\n';
      return 1;
    }
  }
#ifndef _WIN32
  if (noDisplayNamed()) {
    std::fputs(noDisplayText, stderr);
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(startMessages);
#endif

  int qtArgc = 1;
  char name[] = "tachyra";
  char* qtArgv[] = {name, nullptr};
  QApplication application(qtArgc, qtArgv);
#ifndef _WIN32
  qInstallMessageHandler(previous);
  for (const std::string& line : startMessageLines()) std::cerr << line << '\n';
  startMessageLines().clear();
#endif
  // Lets the desktop match the window with the installed tachyra.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tachyra"));

  tachyra::DashboardState dashboard;
  tachyra::Form1 window(dashboard);
  window.show();
  return application.exec();
}
