#include "settings/button_window_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display_quantity.h"
#include "settings/dashboard_settings.h"
#include "settings/settings_file.h"
#include "support/settings/settings_fixture.h"
#include "support/virtual_sleeper.h"

namespace tachyra {
namespace {

using settings_fixture::crlfLines;
using settings_fixture::namesIn;
using settings_fixture::readBytes;
using settings_fixture::SettingsFolderTest;
using settings_fixture::writeBytes;
using test_support::VirtualSleeper;

// Indexes of the sorted quantity lists.
constexpr int bestTime = 0, currentTime = 1, fuel = 2, gear = 4, lap = 5, lastTime = 6,
              oilPressure = 7, oilTemp = 8, position = 9, rpm = 10, splitAhead = 11,
              splitBehind = 12, waterTemp = 14;
constexpr int none = -1;

const std::string hint = "Button 1 and 5 module2 is default select from right and left display.";

std::size_t slot(ButtonList list) {
  return static_cast<std::size_t>(list);
}

// The window without widgets: sixteen lists of the fifteen names, all enabled and without a
// choice, as a new window starts. What the rules do to the window beyond the lists (messages,
// cursor) goes into one log, shared with the sleeper, so the order can be checked.
class PlainButtonWindow : public ButtonWindowForm {
 public:
  explicit PlainButtonWindow(std::vector<std::string>& log) : log_(log) {}

  std::vector<std::string> items(ButtonList) const override {
    return {displayQuantities.begin(), displayQuantities.end()};
  }
  int selectedIndex(ButtonList list) const override { return selected[slot(list)]; }
  void select(ButtonList list, int index) override {
    if (index < -1 || index >= static_cast<int>(displayQuantities.size())) {
      ADD_FAILURE() << "index " << index << " selected in list " << slot(list);
      return;
    }
    selected[slot(list)] = index;
  }
  void setEnabled(ButtonList list, bool on) override { enabled[slot(list)] = on; }
  void setHint(std::string_view text) override { hintText = text; }
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    const char* iconName = icon == MessageIcon::Information ? "information"
                           : icon == MessageIcon::Warning   ? "warning"
                                                            : "error";
    log_.push_back("message " + std::string(text) + " | " + std::string(caption) + " | " +
                   iconName);
  }
  void setBusyCursor(bool busy) override {
    log_.push_back(busy ? "busy cursor" : "default cursor");
  }

  // The user picks an item.
  void choose(ButtonList list, int index) { select(list, index); }

  std::array<int, buttonListCount> selected = filled(none);
  std::array<bool, buttonListCount> enabled = filled(true);
  std::string hintText = "(not set)";

 private:
  template <typename T>
  static std::array<T, buttonListCount> filled(T value) {
    std::array<T, buttonListCount> all;
    all.fill(value);
    return all;
  }
  std::vector<std::string>& log_;
};

// The default table as the worker writes it: seven lines, and thirteen with two modules.
const std::string sevenLines =
    crlfLines({"Lap", "Position", "Current Time", "Last Time", "Best Time", "Fuel", "RPM"});
const std::string thirteenLines =
    sevenLines + crlfLines({"Best Time", "Current Time", "Fuel", "Last Time", "Split time a head",
                            "Split time behind"});

class ButtonWindowRulesTest : public SettingsFolderTest {
 protected:
  ButtonWindowRulesTest() {
    sleeper.onSleep = [this](int milliseconds) {
      log.push_back("sleep " + std::to_string(milliseconds));
    };
  }
  std::filesystem::path path() const { return folder() / "buttons.cfg"; }
  void setModule(std::int32_t module) { settings.module = module; }

  std::vector<std::string> log;
  PlainButtonWindow form{log};
  VirtualSleeper sleeper;
};

// ---- Opening the window ----------------------------------------------------------------------

struct Displays {
  std::int32_t display, ldisplay, rdisplay;
};

// All sixteen lists in window order: module 1's Button 1 to 8, then module 2's.
using Selections = std::array<int, buttonListCount>;

struct LoadCase {
  const char* name;
  std::int32_t module;
  Displays displays;
  std::optional<std::string> file;  // none: there is no file
  Selections selected;
  bool module2Enabled;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr Displays someDisplays{rpm, gear, waterTemp};
constexpr Selections module1Only = {rpm,       lap,  position, currentTime, lastTime, bestTime,
                                    fuel,      rpm,  gear,     none,        none,     none,
                                    waterTemp, none, none,     none};
constexpr Selections everyLine = {
    rpm,  lap,      position,    currentTime, lastTime,  bestTime, fuel,       rpm,
    gear, bestTime, currentTime, fuel,        waterTemp, lastTime, splitAhead, splitBehind};

std::vector<LoadCase> loadCases() {
  return {
      {"NoFile",
       0,
       someDisplays,
       std::nullopt,
       {rpm, none, none, none, none, none, none, none, gear, none, none, none, waterTemp, none,
        none, none},
       false},
      {"OneModuleShowsOnlyLines1To7", 0, someDisplays, thirteenLines, module1Only, false},
      // The main window has no module count chosen: as with one module.
      {"NoModuleCountChosen", -1, someDisplays, thirteenLines, module1Only, false},
      {"TwoModulesWithSevenLines", 1, someDisplays, sevenLines, module1Only, true},
      {"TwoModulesWithThirteenLines", 1, someDisplays, thirteenLines, everyLine, true},
      {"OtherLetterCaseSelectsTheItem", 1, someDisplays,
       crlfLines({"lap", "POSITION", "current time", "Last time", "best TIME", "fuel", "rpm",
                  "BEST TIME", "current TIME", "FUEL", "last time", "split time A HEAD",
                  "SPLIT TIME BEHIND"}),
       everyLine, true},
      {"PrefixesAndLinesMatchingNothing",
       1,
       someDisplays,
       crlfLines({"RPM ", "Speed", "", "Oil", "Fuel", "Water temp \u00b0C", "Oil temp", "Gear2",
                  "G", "Split time", "Lap Time", "oil TEMP \u00b0c", "Best Times"}),
       {rpm, none, none, bestTime, oilPressure, fuel, waterTemp, oilTemp, gear, none, gear,
        splitAhead, waterTemp, none, oilTemp, none},
       true},
      {"NoDisplayChoices",
       0,
       {none, none, none},
       sevenLines,
       {none, lap, position, currentTime, lastTime, bestTime, fuel, rpm, none, none, none, none,
        none, none, none, none},
       false},
      {"DisplayChoicesBeyondTheList",
       1,
       {15, -2, 14},
       std::nullopt,
       {none, none, none, none, none, none, none, none, none, none, none, none, waterTemp, none,
        none, none},
       true},
  };
}

class ButtonWindowRulesLoad : public ButtonWindowRulesTest,
                              public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ButtonWindowRulesLoad, ShowsTheFileAndTheMainWindowsChoices) {
  const LoadCase& c = GetParam();
  setModule(c.module);
  settings.display = c.displays.display;
  settings.ldisplay = c.displays.ldisplay;
  settings.rdisplay = c.displays.rdisplay;
  if (c.file) writeBytes(path(), *c.file);

  loadButtonWindow(form, settings, path());

  EXPECT_EQ(form.selected, c.selected);
  for (ButtonList list :
       {ButtonList::Module2Button2, ButtonList::Module2Button3, ButtonList::Module2Button4,
        ButtonList::Module2Button6, ButtonList::Module2Button7, ButtonList::Module2Button8}) {
    EXPECT_EQ(form.enabled[slot(list)], c.module2Enabled) << "list " << slot(list);
  }
  // The module-1 lists stay as the window made them; the informative ones the widget disables.
  for (std::size_t k = 0; k < module1AssignmentCount; ++k) {
    EXPECT_TRUE(form.enabled[slot(assignmentLists[k])]);
  }
  EXPECT_EQ(form.hintText, c.module2Enabled ? hint : "");
  EXPECT_TRUE(log.empty()) << "loading shows nothing: " << log.front();
}

INSTANTIATE_TEST_SUITE_P(, ButtonWindowRulesLoad, ::testing::ValuesIn(loadCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Reading broke off: the whole lines before the break are shown, nothing after it.
TEST_F(ButtonWindowRulesTest, AReadErrorKeepsTheLinesReadBeforeIt) {
  setModule(1);
  applyButtonWindowFile(form, settings, SettingsFile{FileRead::ReadError, {"Lap", "Gear", "RPM"}});
  EXPECT_EQ(form.selected, (Selections{none, lap, gear, rpm, none, none, none, none, none, none,
                                       none, none, none, none, none, none}));

  // A file that cannot be opened, or opens and cannot be read, is no message either.
  writeBytes(folder() / "afile", "Lap\r\n");
  std::filesystem::create_directory(folder() / "afolder");
  for (const std::filesystem::path& unreadable :
       {folder() / "afile" / "buttons.cfg", folder() / "afolder"}) {
    PlainButtonWindow fresh{log};
    loadButtonWindow(fresh, settings, unreadable);
    EXPECT_EQ(fresh.selected, (Selections{0, none, none, none, none, none, none, none, 0, none,
                                          none, none, 0, none, none, none}));
  }
  EXPECT_TRUE(log.empty());
}

// ---- Saving ----------------------------------------------------------------------------------

const std::string refused = "message Please setup all buttons. | Error | warning";
const std::string saved = "message Config successful saved. | Successful saved | information";
const std::string cannotSave = "message Can't save config. | Error | warning";

struct RefuseCase {
  const char* name;
  std::int32_t module;
  ButtonList leftEmpty;
};

// A file was there before: a refused save leaves it byte for byte.
TEST_F(ButtonWindowRulesTest, RefusesWhileARequiredListHasNoChoice) {
  const RefuseCase cases[] = {
      {"module-1 list, one module", 0, ButtonList::Module1Button2},
      {"module-1 list, two modules", 1, ButtonList::Module1Button5},
      {"last module-1 list", 1, ButtonList::Module1Button8},
      {"module-2 left list", 1, ButtonList::Module2Button3},
      {"module-2 right list", 1, ButtonList::Module2Button8},
  };
  const std::string before = "Gear\r\n";
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    setModule(c.module);
    writeBytes(path(), before);
    log.clear();
    PlainButtonWindow window{log};
    window.selected = everyLine;
    window.choose(c.leftEmpty, none);

    EXPECT_EQ(saveButtonTable(window, settings, sleeper, path()), AfterSave::StayOpen);

    EXPECT_EQ(log, std::vector<std::string>{refused});
    EXPECT_EQ(readBytes(path()), before);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});
  }
}

struct SaveCase {
  const char* name;
  std::int32_t module;
  std::optional<std::string> file;                  // what the window opens with
  std::vector<std::pair<ButtonList, int>> choices;  // what the user picks before Save
  std::string written;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<SaveCase> saveCases() {
  return {
      {"OneModuleDropsTheModule2Lines", 0, thirteenLines, {}, sevenLines},
      {"TwoModulesWriteThirteenLines", 1, thirteenLines, {}, thirteenLines},
      {"ItemTextsAsTheListShowsThem",
       0,
       crlfLines({"rpm", "oil t", "WATER", "fuel p", "g", "best", "split time b"}),
       {},
       crlfLines({"RPM", "Oil temp \u00b0C", "Water Pressure KPa", "Fuel Pressure KPa", "Gear",
                  "Best Time", "Split time behind"})},
      {"ChoicesMadeInTheWindow",
       1,
       sevenLines,
       {{ButtonList::Module1Button8, gear},
        {ButtonList::Module2Button2, waterTemp},
        {ButtonList::Module2Button3, oilTemp},
        {ButtonList::Module2Button4, lap},
        {ButtonList::Module2Button6, position},
        {ButtonList::Module2Button7, fuel},
        {ButtonList::Module2Button8, rpm}},
       crlfLines({"Lap", "Position", "Current Time", "Last Time", "Best Time", "Fuel", "Gear",
                  "Water temp \u00b0C", "Oil temp \u00b0C", "Lap", "Position", "Fuel", "RPM"})},
      {"NoFileBefore",
       0,
       std::nullopt,
       {{ButtonList::Module1Button2, bestTime},
        {ButtonList::Module1Button3, bestTime},
        {ButtonList::Module1Button4, gear},
        {ButtonList::Module1Button5, gear},
        {ButtonList::Module1Button6, oilPressure},
        {ButtonList::Module1Button7, waterTemp},
        {ButtonList::Module1Button8, waterTemp}},
       crlfLines({"Best Time", "Best Time", "Gear", "Gear", "Oil Pressure KPa",
                  "Water temp \u00b0C", "Water temp \u00b0C"})},
  };
}

class ButtonWindowRulesSave : public ButtonWindowRulesTest,
                              public ::testing::WithParamInterface<SaveCase> {};

// The informative lists show choices too, and are never written.
TEST_P(ButtonWindowRulesSave, WritesTheChosenItemsExactly) {
  const SaveCase& c = GetParam();
  setModule(c.module);
  settings.display = rpm;
  settings.ldisplay = gear;
  settings.rdisplay = fuel;
  if (c.file) writeBytes(path(), *c.file);
  loadButtonWindow(form, settings, path());
  for (const auto& [list, index] : c.choices) form.choose(list, index);

  EXPECT_EQ(saveButtonTable(form, settings, sleeper, path()), AfterSave::Close);

  EXPECT_EQ(readBytes(path()), c.written);
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});
}

INSTANTIATE_TEST_SUITE_P(, ButtonWindowRulesSave, ::testing::ValuesIn(saveCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// The pause comes after the file is written, under the busy cursor, and before the message.
TEST_F(ButtonWindowRulesTest, ASaveWaitsHalfASecondUnderTheBusyCursorThenConfirms) {
  form.selected = everyLine;
  sleeper.onSleep = [this](int milliseconds) {
    log.push_back("sleep " + std::to_string(milliseconds) +
                  (std::filesystem::exists(path()) ? " after writing" : " before writing"));
  };

  EXPECT_EQ(saveButtonTable(form, settings, sleeper, path()), AfterSave::Close);

  EXPECT_EQ(log, (std::vector<std::string>{"busy cursor", "sleep 500 after writing",
                                           "default cursor", saved}));
}

// The old file, where there was one, is as it was; the window stays open and does not pause.
TEST_F(ButtonWindowRulesTest, AFailedWriteSaysSoAndStaysOpen) {
  std::filesystem::create_directory(folder() / "buttons.cfg");
  const std::filesystem::path cases[] = {folder() / "missing" / "buttons.cfg",
                                         folder() / "buttons.cfg"};
  for (const std::filesystem::path& target : cases) {
    SCOPED_TRACE(target);
    log.clear();
    form.selected = everyLine;

    EXPECT_EQ(saveButtonTable(form, settings, sleeper, target), AfterSave::StayOpen);

    EXPECT_EQ(log, std::vector<std::string>{cannotSave});
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "buttons.cfg"));
  }
}

}  // namespace
}  // namespace tachyra
