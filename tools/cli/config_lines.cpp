#include "config_lines.h"

#include <vector>

#include "settings/find_item.h"
#include "settings/main_settings.h"

namespace tachyra::cli {
namespace {

std::optional<ChoiceList> listOf(ConfigLine line) {
  switch (line) {
    case ConfigLine::port: return ChoiceList::Port;
    case ConfigLine::unit: return ChoiceList::Unit;
    case ConfigLine::display: return ChoiceList::Module1Right;
    case ConfigLine::modules: return ChoiceList::ModuleCount;
    case ConfigLine::module2Left: return ChoiceList::Module2Left;
    case ConfigLine::module2Right: return ChoiceList::Module2Right;
    case ConfigLine::shift:
    case ConfigLine::lowFuel: break;
  }
  return std::nullopt;
}

Slider sliderOf(ConfigLine line) {
  return line == ConfigLine::shift ? Slider::Shift : Slider::LowFuel;
}

std::string lineName(ConfigLine line) {
  return std::string(mainSettingsFileName) + " line " +
         std::to_string(static_cast<std::size_t>(line));
}

std::optional<std::string_view> lineOf(const SettingsFile& file, ConfigLine line) {
  const auto number = static_cast<std::size_t>(line);
  if (number > file.lines.size()) return std::nullopt;
  return file.lines[number - 1];
}

}  // namespace

std::string whatTheLineMustBe(ConfigLine line, const MainSettingsForm& form) {
  switch (line) {
    case ConfigLine::port: {
      const std::vector<std::string> ports = form.items(ChoiceList::Port);
      std::string text = "a port this system lists (";
      if (ports.empty()) return text + "it lists none)";
      for (std::size_t at = 0; at < ports.size(); ++at) text += (at > 0 ? ", " : "") + ports[at];
      return text + ")";
    }
    case ConfigLine::unit: return "Metric or Imperial";
    case ConfigLine::modules: return "1 or 2";
    case ConfigLine::display:
    case ConfigLine::module2Left:
    case ConfigLine::module2Right: return "one of the display quantities (see tachyra-cli(1))";
    case ConfigLine::shift:
    case ConfigLine::lowFuel: {
      const SliderRange range = rangeOf(sliderOf(line));
      return "a whole number from " + std::to_string(range.minimum) + " to " +
             std::to_string(range.maximum);
    }
  }
  return {};
}

std::string refusedLineText(ConfigLine line, std::string_view value, const MainSettingsForm& form) {
  return lineName(line) + ": \"" + std::string(value) + "\" is not " +
         whatTheLineMustBe(line, form);
}

std::optional<std::string> acceptedValue(ConfigLine line, std::string_view value,
                                         const MainSettingsForm& form) {
  if (const std::optional<ChoiceList> list = listOf(line)) {
    const std::vector<std::string> items = form.items(*list);
    const int index =
        line == ConfigLine::port ? findPortLine(items, value) : findItemByPrefix(items, value);
    if (index < 0) return std::nullopt;
    return items[static_cast<std::size_t>(index)];
  }
  const std::optional<std::int32_t> number = parseSliderLine(value);
  const SliderRange range = rangeOf(sliderOf(line));
  if (!number || *number < range.minimum || *number > range.maximum) return std::nullopt;
  return std::to_string(*number);
}

std::optional<std::string> configurationProblem(const SettingsFile& file,
                                                const MainSettingsForm& form, bool skipPort,
                                                const std::filesystem::path& folder) {
  const std::string where = " in " + folder.string();
  switch (file.outcome) {
    case FileRead::Missing:
      return "there is no " + std::string(mainSettingsFileName) + where +
             ": connect once in the window started in this folder, or write one with "
             "tachyra-cli --write-config (see tachyra-cli(1))";
    case FileRead::CannotOpen:
      return std::string(mainSettingsFileName) + where + " cannot be opened for reading";
    case FileRead::Read:
    case FileRead::ReadError: break;
  }
  std::vector<ConfigLine> needed = {ConfigLine::port,    ConfigLine::unit,  ConfigLine::display,
                                    ConfigLine::modules, ConfigLine::shift, ConfigLine::lowFuel};
  const std::optional<std::string_view> modules = lineOf(file, ConfigLine::modules);
  if (modules && acceptedValue(ConfigLine::modules, *modules, form) == "2") {
    needed.push_back(ConfigLine::module2Left);
    needed.push_back(ConfigLine::module2Right);
  }
  for (const ConfigLine line : needed) {
    if (line == ConfigLine::port && skipPort) continue;
    const std::optional<std::string_view> value = lineOf(file, line);
    if (!value) {
      if (file.outcome == FileRead::ReadError) {
        return "reading " + std::string(mainSettingsFileName) + " failed at line " +
               std::to_string(static_cast<std::size_t>(line));
      }
      return lineName(line) + " is missing: it must be " + whatTheLineMustBe(line, form);
    }
    if (!acceptedValue(line, *value, form)) return refusedLineText(line, *value, form);
  }
  return std::nullopt;
}

bool savedPortAbsent(const SettingsFile& file, const MainSettingsForm& form) {
  const std::optional<std::string_view> port = lineOf(file, ConfigLine::port);
  return port && !port->empty() && !acceptedValue(ConfigLine::port, *port, form);
}

}  // namespace tachyra::cli
