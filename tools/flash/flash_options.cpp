#include "flash_options.h"

#include "common/option_cursor.h"

namespace tachyra::flash {
namespace {

ParsedFlashOptions failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

}  // namespace

ParsedFlashOptions parseFlashOptions(std::span<const std::string_view> arguments) {
  FlashOptions options;
  tools::OptionCursor cursor(arguments, tools::AttachedValues::afterEquals);
  while (!cursor.atEnd()) {
    const std::string_view name = cursor.next();
    if (name == "--help" || name == "-h" || name == "--version") {
      if (cursor.attached()) return failure("option " + std::string(name) + " takes no value");
      (name == "--version" ? options.version : options.help) = true;
      continue;
    }
    if (name != "--port" && name != "--modules" && name != "--image") {
      return failure("unknown argument: " + std::string(cursor.written()));
    }
    const std::optional<std::string_view> value = cursor.value();
    if (!value || value->empty()) return failure("option " + std::string(name) + " needs a value");
    if (name == "--port") {
      options.port = std::string(*value);
    } else if (name == "--image") {
      options.image = std::string(*value);
    } else if (*value == "1" || *value == "2") {
      options.modules = *value == "1" ? 1 : 2;
    } else {
      return failure("--modules takes 1 or 2, not " + std::string(*value));
    }
  }
  return {options, {}};
}

std::string flashUsageText(std::string_view program) {
  return "Usage: " + std::string(program) +
         " [--modules 1|2] [--port PORT] [--image FIRMWARE.hex]\n"
         "Writes the dashboard firmware onto an Arduino Uno or Nano through its bootloader with\n"
         "avrdude, then checks that the board answers with the firmware's version.\n"
         "\n"
         "  --modules N   the firmware for 1 TM1638 module (the default) or for 2\n"
         "  --port PORT   the board's port: ttyACM0, ttyUSB0, a path such as /dev/ttyACM0, or a\n"
         "                virtual port as the window's port list names it; without it, the one\n"
         "                USB serial port there is\n"
         "  --image FILE  an Intel .hex to write in place of the firmware installed with the\n"
         "                program\n"
         "  -h, --help    this text\n"
         "  --version     the program's version\n"
         "\n"
         "The Uno's bootloader is tried first (115200 baud), then the old Nano's (57600 baud).\n"
         "The user needs to be in the dialout group to open the port. Close Tachyra first: a\n"
         "port the window holds cannot be written to.\n"
         "\n"
         "Exit status:\n"
         "  0  written, and the board answers as the firmware for the chosen module count\n"
         "  2  a bad command line\n"
         "  3  no board found, or its port cannot be opened\n"
         "  4  nothing written: avrdude is missing, no bootloader answered, or the writing\n"
         "     failed\n"
         "  5  written, but the board does not answer as the firmware should\n"
         "  1  an unexpected error inside the program\n";
}

}  // namespace tachyra::flash
