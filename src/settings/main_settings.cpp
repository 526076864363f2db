#include "settings/main_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "platform/stable_port_names.h"
#include "settings/find_item.h"
#include "settings/settings_file.h"

namespace tachyra {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The lines as loading meets them, one after another: none beyond the end of the file, and a
// failure when the read broke off before the line.
class LineReader {
 public:
  explicit LineReader(SettingsFile file) : file_(std::move(file)) {}

  bool failsAt(std::size_t number) const {
    return file_.outcome == FileRead::ReadError && number > file_.lines.size();
  }
  std::optional<std::string_view> line(std::size_t number) const {
    if (number > file_.lines.size()) return std::nullopt;
    return std::string_view(file_.lines[number - 1]);
  }

 private:
  SettingsFile file_;
};

void selectLine(MainSettingsForm& form, ChoiceList list, std::optional<std::string_view> line,
                std::atomic<std::int32_t>* setting = nullptr) {
  const int index = list == ChoiceList::Port ? findPortLine(form.items(list), line)
                                             : findItemByPrefix(form.items(list), line);
  form.select(list, index);
  if (setting != nullptr) *setting = index;
}

// Applies a slider line; false when it is not a number in the slider's range. A line beyond
// the end of the file counts as 0, which no slider accepts.
bool applySliderLine(MainSettingsForm& form, DashboardSettings& settings, Slider slider,
                     std::optional<std::string_view> line) {
  const std::optional<std::int32_t> value = line ? parseSliderLine(*line) : std::int32_t{0};
  const SliderRange range = rangeOf(slider);
  // Checked before anything is touched, so a rejected line leaves both the slider and its setting
  // as they were.
  if (!value || *value < range.minimum || *value > range.maximum) return false;
  form.setSliderValue(slider, *value);
  sliderMoved(form, settings, slider, *value);
  return true;
}

void forgetDisplayChoices(DashboardSettings& settings) {
  settings.display = -1;
  settings.ldisplay = -1;
  settings.rdisplay = -1;
}

std::string selectedText(const MainSettingsForm& form, ChoiceList list) {
  const std::vector<std::string> items = form.items(list);
  const int index = form.selectedIndex(list);
  // Connect saves only after its checks, so every list has a choice; an empty line is the
  // harmless answer should one not.
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return {};
  return items[static_cast<std::size_t>(index)];
}

// What line 1 saves for the chosen port: where the system names the board's device by its
// identity, that name, so that the choice still holds when the board comes back as another
// ttyACM number.
std::string savedPortText(const MainSettingsForm& form) {
  const std::string chosen = selectedText(form, ChoiceList::Port);
  return stablePortPath(chosen).value_or(chosen);
}

}  // namespace

int findPortLine(const std::vector<std::string>& ports, std::optional<std::string_view> line,
                 const std::filesystem::path& byIdFolder) {
  if (line) {
    if (const std::optional<std::string> listed = listNameOfStablePath(*line, byIdFolder)) {
      const auto found = std::find(ports.begin(), ports.end(), *listed);
      if (found != ports.end()) return static_cast<int>(found - ports.begin());
    }
  }
  return findItemByPrefix(ports, line);
}

std::optional<std::int32_t> parseSliderLine(std::string_view line) {
  while (!line.empty() && isWhiteSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && isWhiteSpace(line.back())) line.remove_suffix(1);
  // One sign at most; from_chars takes a minus but not a plus.
  if (line.starts_with('+')) {
    line.remove_prefix(1);
    // Without this check "+-5" would lose its plus and then parse as -5.
    if (line.starts_with('-')) return std::nullopt;
  }
  if (line.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // Parsing stops at the first character that is no digit, so "50%" yields 50 with `end` at the
  // percent sign; only a line used up to its last character counts. A number too large for 32 bits
  // comes back as an error.
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

void loadMainSettings(MainSettingsForm& form, DashboardSettings& settings,
                      const std::filesystem::path& path) {
  applyMainSettings(form, settings, readSettingsFile(path, mainSettingsLineCount));
}

void applyMainSettings(MainSettingsForm& form, DashboardSettings& settings, SettingsFile file) {
  if (file.outcome != FileRead::Read && file.outcome != FileRead::ReadError) {
    return forgetDisplayChoices(settings);
  }
  const LineReader lines(std::move(file));

  struct ListLine {
    ChoiceList list;
    std::atomic<std::int32_t>* setting;
  };
  // Entries with a null setting are selected in the form only; nothing is stored for them here.
  const ListLine firstLines[] = {{ChoiceList::Port, nullptr},
                                 {ChoiceList::Unit, nullptr},
                                 {ChoiceList::Module1Right, &settings.display},
                                 {ChoiceList::ModuleCount, nullptr}};
  std::size_t number = 1;
  for (const ListLine& entry : firstLines) {
    if (lines.failsAt(number)) return forgetDisplayChoices(settings);
    selectLine(form, entry.list, lines.line(number++), entry.setting);
  }
  for (Slider slider : {Slider::Shift, Slider::LowFuel}) {
    if (lines.failsAt(number) || !applySliderLine(form, settings, slider, lines.line(number++))) {
      return forgetDisplayChoices(settings);
    }
  }
  if (lines.failsAt(number)) return forgetDisplayChoices(settings);
  selectLine(form, ChoiceList::Module2Left, lines.line(number++), &settings.ldisplay);
  // A failure here also takes back the `ldisplay` stored just above.
  if (lines.failsAt(number)) return forgetDisplayChoices(settings);
  selectLine(form, ChoiceList::Module2Right, lines.line(number++), &settings.rdisplay);
}

std::error_code saveMainSettings(const MainSettingsForm& form, const DashboardSettings& settings,
                                 const std::filesystem::path& path,
                                 const std::optional<std::string>& portLine) {
  std::vector<std::string> lines = {
      portLine ? *portLine : savedPortText(form),
      selectedText(form, ChoiceList::Unit),
      selectedText(form, ChoiceList::Module1Right),
      selectedText(form, ChoiceList::ModuleCount),
      std::to_string(form.sliderValue(Slider::Shift)),
      std::to_string(form.sliderValue(Slider::LowFuel)),
  };
  if (settings.module == 1) {
    lines.push_back(selectedText(form, ChoiceList::Module2Left));
    lines.push_back(selectedText(form, ChoiceList::Module2Right));
  }
  return writeSettingsFile(path, lines);
}

}  // namespace tachyra
