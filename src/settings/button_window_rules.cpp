#include "settings/button_window_rules.h"

#include <cstdint>
#include <optional>

#include "platform/sleeper.h"
#include "settings/dashboard_settings.h"
#include "settings/find_item.h"
#include "settings/settings_file.h"

namespace tachyra {
namespace {

constexpr std::string_view setupAllButtons = "Please setup all buttons.";
constexpr std::string_view cannotSave = "Can't save config.";
constexpr std::string_view savedText = "Config successful saved.";
constexpr std::string_view errorCaption = "Error";
constexpr std::string_view savedCaption = "Successful saved";
constexpr int savedPauseMs = 500;

bool twoModules() {
  return dashboardSettings.module == 1;
}

// The lists whose lines the file holds for the current module count.
std::size_t assignmentCount() {
  return twoModules() ? assignmentLists.size() : module1AssignmentCount;
}

// The main window's choice as an index of this window's list: its lists hold the same items
// in the same order, and anything that is no index of them shows no choice.
void showChoice(ButtonWindowForm& form, ButtonList list, std::int32_t index) {
  const auto count = static_cast<std::int32_t>(form.items(list).size());
  form.select(list, index >= 0 && index < count ? index : -1);
}

}  // namespace

void Form2_Load(ButtonWindowForm& form, const std::filesystem::path& path) {
  const bool two = twoModules();
  for (std::size_t k = module1AssignmentCount; k < assignmentLists.size(); ++k) {
    form.setEnabled(assignmentLists[k], two);
  }
  form.setHint(two ? twoModulesHint : std::string_view());

  showChoice(form, ButtonList::Module1Button1, dashboardSettings.display);
  showChoice(form, ButtonList::Module2Button1, dashboardSettings.ldisplay);
  showChoice(form, ButtonList::Module2Button5, dashboardSettings.rdisplay);

  applyButtonWindowFile(form, readSettingsFile(path));
}

void applyButtonWindowFile(ButtonWindowForm& form, const SettingsFile& file) {
  if (file.outcome == FileRead::Missing || file.outcome == FileRead::CannotOpen) return;
  for (std::size_t k = 0; k < assignmentCount(); ++k) {
    const bool read = k < file.lines.size();
    // The lines after a read error were never read: the reading ends there.
    if (!read && file.outcome == FileRead::ReadError) return;
    const ButtonList list = assignmentLists[k];
    std::optional<std::string_view> line;
    if (read) line = file.lines[k];
    form.select(list, findItemByPrefix(form.items(list), line));
  }
}

AfterSave button1_Click(ButtonWindowForm& form, Sleeper& sleeper,
                        const std::filesystem::path& path) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < assignmentCount(); ++k) {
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
  sleeper.sleepMs(savedPauseMs);
  form.setBusyCursor(false);
  form.showMessage(savedText, savedCaption, MessageIcon::Information);
  return AfterSave::Close;
}

}  // namespace tachyra
