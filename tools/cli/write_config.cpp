#include "write_config.h"

#include <optional>
#include <string>

#include "app/dashboard_state.h"
#include "app/headless_form.h"
#include "config_lines.h"
#include "platform/stable_port_names.h"
#include "settings/main_settings.h"

namespace tachyra::cli {
namespace {

struct Given {
  const char* option;
  ConfigLine line;
  const std::optional<std::string>& value;
};

}  // namespace

int writeConfigFile(const CliOptions& options, const std::filesystem::path& path,
                    std::ostream& errors) {
  DashboardState dashboard;
  HeadlessForm form(dashboard.choices);
  const ConfigChoices& choices = options.choices;
  const std::optional<std::string> defaultShift = std::to_string(shiftSliderRange.start);
  const std::optional<std::string> defaultLowFuel = std::to_string(lowFuelSliderRange.start);
  const bool twoModules = choices.modules && acceptedValue(ConfigLine::modules, *choices.modules,
                                                           form) == std::optional<std::string>("2");
  const Given given[] = {
      {"--unit", ConfigLine::unit, choices.unit},
      {"--display", ConfigLine::display, choices.display},
      {"--modules", ConfigLine::modules, choices.modules},
      {"--shift", ConfigLine::shift, choices.shift ? choices.shift : defaultShift},
      {"--low-fuel", ConfigLine::lowFuel, choices.lowFuel ? choices.lowFuel : defaultLowFuel},
      {"--module2-left", ConfigLine::module2Left, choices.module2Left},
      {"--module2-right", ConfigLine::module2Right, choices.module2Right},
  };
  if (!options.port || *options.port == autoPort) {
    errors << "tachyra-cli: --write-config needs --port (the board's serial port)\n";
    return exitConfiguration;
  }
  for (const Given& choice : given) {
    const bool module2 =
        choice.line == ConfigLine::module2Left || choice.line == ConfigLine::module2Right;
    if (module2 && !twoModules) {
      if (choice.value) {
        errors << "tachyra-cli: " << choice.option << " goes with --modules 2 only\n";
        return exitConfiguration;
      }
      continue;
    }
    if (!choice.value) {
      errors << "tachyra-cli: --write-config needs " << choice.option << " ("
             << whatTheLineMustBe(choice.line, form) << ")\n";
      return exitConfiguration;
    }
    const std::optional<std::string> accepted = acceptedValue(choice.line, *choice.value, form);
    if (!accepted) {
      errors << "tachyra-cli: " << choice.option << ": \"" << *choice.value << "\" is not "
             << whatTheLineMustBe(choice.line, form) << '\n';
      return exitConfiguration;
    }
    if (choice.line == ConfigLine::shift || choice.line == ConfigLine::lowFuel) {
      const Slider slider = choice.line == ConfigLine::shift ? Slider::Shift : Slider::LowFuel;
      form.setSliderValue(slider, std::stoi(*accepted));
    } else {
      const ChoiceList list = choice.line == ConfigLine::unit          ? ChoiceList::Unit
                              : choice.line == ConfigLine::display     ? ChoiceList::Module1Right
                              : choice.line == ConfigLine::modules     ? ChoiceList::ModuleCount
                              : choice.line == ConfigLine::module2Left ? ChoiceList::Module2Left
                                                                       : ChoiceList::Module2Right;
      form.select(list, form.indexOf(list, *accepted));
    }
  }
  // As Connect saves it: the board's by-id path where the system has one.
  const std::string port = stablePortPath(*options.port).value_or(*options.port);
  if (const std::error_code error = saveMainSettings(form, dashboard.choices, path, port)) {
    errors << "tachyra-cli: cannot write " << path.string() << ": " << error.message() << '\n';
    return exitInternal;
  }
  return exitNormal;
}

}  // namespace tachyra::cli
