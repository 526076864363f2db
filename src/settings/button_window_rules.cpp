#include "settings/button_window_rules.h"

#include <cstdint>
#include <optional>

#include "platform/sleeper.h"
#include "settings/find_item.h"
#include "settings/settings_file.h"
#include "settings/settings_timing.h"

namespace tachyra {
namespace {

constexpr std::string_view setupAllButtons = "Please setup all buttons.";
constexpr std::string_view cannotSave = "Can't save config.";
constexpr std::string_view savedText = "Config successful saved.";
constexpr std::string_view errorCaption = "Error";
constexpr std::string_view savedCaption = "Successful saved";

bool twoModules(const DashboardSettings& settings) {
  return settings.module == 1;
}

// The lists whose lines the file holds for the current module count.
std::size_t assignmentCount(const DashboardSettings& settings) {
  return twoModules(settings) ? assignmentLists.size() : module1AssignmentCount;
}

// The main window's choice as an index of this window's list: its lists hold the same items
// in the same order, and anything that is no index of them shows no choice.
void showChoice(ButtonWindowForm& form, ButtonList list, std::int32_t index) {
  const auto count = static_cast<std::int32_t>(form.items(list).size());
  form.select(list, index >= 0 && index < count ? index : -1);
}

}  // namespace

void loadButtonWindow(ButtonWindowForm& form, const DashboardSettings& settings,
                      const std::filesystem::path& path) {
  const bool two = twoModules(settings);
  for (std::size_t k = module1AssignmentCount; k < assignmentLists.size(); ++k) {
    form.setEnabled(assignmentLists[k], two);
  }
  form.setHint(two ? twoModulesHint : std::string_view());

  showChoice(form, ButtonList::Module1Button1, settings.display);
  showChoice(form, ButtonList::Module2Button1, settings.ldisplay);
  showChoice(form, ButtonList::Module2Button5, settings.rdisplay);

  applyButtonWindowFile(form, settings, readSettingsFile(path, assignmentLists.size()));
}

void applyButtonWindowFile(ButtonWindowForm& form, const DashboardSettings& settings,
                           const SettingsFile& file) {
  if (file.outcome == FileRead::Missing || file.outcome == FileRead::CannotOpen) return;
  for (std::size_t k = 0; k < assignmentCount(settings); ++k) {
    const bool read = k < file.lines.size();
    // The lines after a read error were never read: the reading ends there.
    if (!read && file.outcome == FileRead::ReadError) return;
    const ButtonList list = assignmentLists[k];
    std::optional<std::string_view> line;
    if (read) line = file.lines[k];
    form.select(list, findItemByPrefix(form.items(list), line));
  }
}

AfterSave saveButtonTable(ButtonWindowForm& form, const DashboardSettings& settings,
                          Sleeper& sleeper, const std::filesystem::path& path) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < assignmentCount(settings); ++k) {
    const ButtonList list = assignmentLists[k];
    const int index = form.selectedIndex(list);
    const std::vector<std::string> items = form.items(list);
    if (index < 0 || index >= static_cast<int>(items.size())) {
      form.showMessage(setupAllButtons, errorCaption, MessageIcon::Warning);
      return AfterSave::StayOpen;
    }
    lines.push_back(items[static_cast<std::size_t>(index)]);
  }

  // The file is replaced atomically, so a failed save leaves the old one as it was.
  if (writeSettingsFile(path, lines)) {
    form.showMessage(cannotSave, errorCaption, MessageIcon::Warning);
    return AfterSave::StayOpen;
  }

  form.setBusyCursor(true);
  sleeper.sleepMs(buttonTableSavedPauseMs);
  form.setBusyCursor(false);
  form.showMessage(savedText, savedCaption, MessageIcon::Information);
  return AfterSave::Close;
}

}  // namespace tachyra
