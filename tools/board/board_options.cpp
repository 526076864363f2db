#include "board_options.h"

#include <string_view>

#include "common/option_cursor.h"
#include "common/parse_number.h"
#include "version.h"

namespace tachyra {

namespace {

std::optional<unsigned long> parseCount(std::string_view text) {
  const std::optional<unsigned long> value = tools::parseNumber<unsigned long>(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

// The name becomes one entry of the port folder.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

BoardOptionsResult parseBoardOptions(const std::vector<std::string>& arguments) {
  BoardOptionsResult result;
  BoardOptions options;
  options.version = std::string(ver);
  const auto fail = [&result](std::string error) {
    result.error = std::move(error);
    return result;
  };
  const std::vector<std::string_view> words(arguments.begin(), arguments.end());
  tools::OptionCursor cursor(words, tools::AttachedValues::no);
  while (!cursor.atEnd()) {
    const std::string option(cursor.next());
    const bool takesValue = option == "--name" || option == "--firmware-version" ||
                            option == "--modules" || option == "--log" ||
                            option == "--hang-up-after";
    std::string value;
    if (takesValue) {
      const std::optional<std::string_view> given = cursor.value();
      if (!given) return fail(option + " needs a value");
      value = std::string(*given);
    }
    if (option == "--help" || option == "-h") {
      result.help = true;
      return result;
    } else if (option == "--version") {
      result.version = true;
      return result;
    } else if (option == "--name") {
      if (!isPlainName(value)) return fail("--name must be a plain file name: " + value);
      options.name = value;
    } else if (option == "--firmware-version") {
      options.version = value;
    } else if (option == "--modules") {
      if (value != "1" && value != "2") return fail("--modules must be 1 or 2");
      options.modules = value == "1" ? 1 : 2;
    } else if (option == "--log") {
      if (value.empty()) return fail("--log needs a file name");
      options.logPath = value;
    } else if (option == "--silent") {
      options.silent = true;
    } else if (option == "--long-lines") {
      options.longLines = true;
    } else if (option == "--short-version") {
      options.shortVersion = true;
    } else if (option == "--hang-up-after") {
      options.hangUpAfter = parseCount(value);
      if (!options.hangUpAfter) return fail("--hang-up-after needs a count of 1 or more");
    } else if (option == "--garbage") {
      options.garbage = true;
    } else {
      return fail("unknown argument: " + option);
    }
  }
  result.options = std::move(options);
  return result;
}

std::string boardHelpText() {
  return "Usage: tachyra-board [options]\n"
         "Plays the dashboard board on a pseudo-terminal: answers the program's frames and\n"
         "shows what each frame carries. The first output line is the port to open.\n"
         "\n"
         "Options:\n"
         "  --name NAME         publish the port as NAME in the virtual port folder (board)\n"
         "  --firmware-version TEXT  firmware version to report (" +
         std::string(ver) +
         ")\n"
         "  --modules 1|2       module count to report and reply for (1)\n"
         "  --log FILE          write every frame received and reply sent, with the time\n"
         "  --silent            answer nothing\n"
         "  --long-lines        answer every frame with a line longer than 8 characters\n"
         "  --short-version     answer the version request with the version alone\n"
         "  --hang-up-after N   close the port after N frames (the last one unanswered), exit 0\n"
         "  --garbage           answer running frames with random bytes and a line feed\n"
         "  --help              show this text\n"
         "  --version           print the tool's version and exit\n"
         "\n"
         "Keys (when input is a terminal); a key holds its button until pressed again:\n"
         "  1..8                module-1 buttons 1..8          (reply field 1: \"1\"..\"8\")\n"
         "  q w e r             module-2 buttons 1..4          (reply field 2: \"1\"..\"4\")\n"
         "  a s d f             module-2 buttons 5..8          (reply field 3: \"1\"..\"4\")\n"
         "  x                   quit\n"
         "No button held replies \"0\".\n"
         "\n"
         "Commands (one a line, when input is not a terminal):\n"
         "  press M1 [M2L M2R]  reply with these texts (fields not given: \"0\")\n"
         "  quit                quit\n"
         "\n"
         "Exit codes: 0 done, 1 runtime failure, 2 usage error.\n";
}

}  // namespace tachyra
