#include "settings/main_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/dashboard_settings.h"
#include "settings/settings_fixture.h"

namespace tachyra {
namespace {

using settings_fixture::crlfLines;
using settings_fixture::namesIn;
using settings_fixture::PlainForm;
using settings_fixture::readBytes;
using settings_fixture::SettingsFolderTest;
using settings_fixture::writeBytes;

// Indexes of the sorted quantity lists.
constexpr int bestTime = 0, fuel = 2, gear = 4, lap = 5, oilPressure = 7, oilTemp = 8, position = 9,
              rpm = 10, waterTemp = 14;
// Indexes of the port list every load case uses.
constexpr int com1 = 0, com3 = 2;

// What the window and the settings show after loading. The defaults are the start state: no
// choices, module-2 lists disabled, sliders at 100 % and 5 %, and the displays forgotten, as
// after a failure.
struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // none: there is no file
  int port = -1, unit = -1, module1Right = -1, moduleCount = -1, module2Left = -1,
      module2Right = -1;
  bool module2Enabled = false;
  int shift = 100, lowFuel = 5;
  const char* shiftLabel = "100%";
  const char* lowFuelLabel = "5%";
  std::int32_t display = -1, ldisplay = -1, rdisplay = -1, module = 0, max_indicator = 0,
               low_fuel = 0;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// A one-module file with every value, and its two-module sibling, whose lines the cases vary.
std::string oneModule(std::string_view port = "COM3", std::string_view unit = "Metric",
                      std::string_view display = "Oil temp \u00b0C") {
  return crlfLines({port, unit, display, "1", "95", "7"});
}
std::string twoModules(std::string_view shift, std::string_view lowFuel = "7") {
  return crlfLines({"COM3", "Metric", "Gear", "2", shift, lowFuel, "Lap", "Fuel"});
}

// Both slider lines were good: everything of a one-module file is in place.
LoadCase oneModuleLoaded(const char* name, std::string file) {
  return {.name = name,
          .file = std::move(file),
          .port = com3,
          .unit = 1,
          .module1Right = oilTemp,
          .moduleCount = 0,
          .shift = 95,
          .lowFuel = 7,
          .shiftLabel = "95%",
          .lowFuelLabel = "7%",
          .display = oilTemp,
          .max_indicator = 95,
          .low_fuel = 7};
}

// Line 5 of a two-module file fails: lines 1 to 4 stay applied, nothing after them.
LoadCase shiftLineFails(const char* name, std::string_view line5) {
  return {.name = name,
          .file = twoModules(line5),
          .port = com3,
          .unit = 1,
          .module1Right = gear,
          .moduleCount = 1,
          .module2Enabled = true,
          .module = 1};
}

const LoadCase twoModulesLoaded = {.name = "TwoModules",
                                   .file = twoModules("100", "15"),
                                   .port = com3,
                                   .unit = 1,
                                   .module1Right = gear,
                                   .moduleCount = 1,
                                   .module2Left = lap,
                                   .module2Right = fuel,
                                   .module2Enabled = true,
                                   .shift = 100,
                                   .lowFuel = 15,
                                   .shiftLabel = "100%",
                                   .lowFuelLabel = "15%",
                                   .display = gear,
                                   .ldisplay = lap,
                                   .rdisplay = fuel,
                                   .module = 1,
                                   .max_indicator = 100,
                                   .low_fuel = 15};

LoadCase withFile(LoadCase c, const char* name, std::string file) {
  c.name = name;
  c.file = std::move(file);
  return c;
}

LoadCase withDisplay(const char* name, std::string_view line3, int index) {
  LoadCase c = oneModuleLoaded(name, oneModule("COM3", "Metric", line3));
  c.module1Right = c.display = index;
  return c;
}

std::vector<LoadCase> loadCases() {
  std::vector<LoadCase> cases = {
      {.name = "NoFile", .file = std::nullopt},
      oneModuleLoaded("OneModule", oneModule()),
      twoModulesLoaded,
      // Edited by hand: the module-2 lists show their lines while staying disabled.
      {.name = "OneModuleWithModule2Lines",
       .file =
           crlfLines({"COM1", "Imperial", "RPM", "1", "90", "1", "Position", "Water temp \u00b0C"}),
       .port = com1,
       .unit = 0,
       .module1Right = rpm,
       .moduleCount = 0,
       .module2Left = position,
       .module2Right = waterTemp,
       .shift = 90,
       .lowFuel = 1,
       .shiftLabel = "90%",
       .lowFuelLabel = "1%",
       .display = rpm,
       .ldisplay = position,
       .rdisplay = waterTemp,
       .max_indicator = 90,
       .low_fuel = 1},
      {.name = "TwoModulesWithSixLines",
       .file = crlfLines({"COM3", "Metric", "Gear", "2", "95", "7"}),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .moduleCount = 1,
       .module2Enabled = true,
       .shift = 95,
       .lowFuel = 7,
       .shiftLabel = "95%",
       .lowFuelLabel = "7%",
       .display = gear,
       .module = 1,
       .max_indicator = 95,
       .low_fuel = 7},
      // A module count that matches nothing leaves `module` and the module-2 lists as they were.
      {.name = "ModuleCountMatchesNothing",
       .file = crlfLines({"COM3", "Metric", "Gear", "3", "95", "7", "Lap", "Fuel"}),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .module2Left = lap,
       .module2Right = fuel,
       .shift = 95,
       .lowFuel = 7,
       .shiftLabel = "95%",
       .lowFuelLabel = "7%",
       .display = gear,
       .ldisplay = lap,
       .rdisplay = fuel,
       .max_indicator = 95,
       .low_fuel = 7},
      oneModuleLoaded("UnitInLowerCase", oneModule("COM3", "metric")),
      withDisplay("PrefixOfSeveralSelectsTheFirst", "Oil", oilPressure),
      withDisplay("WholeNameBeforeLongerNames", "Fuel", fuel),
      withDisplay("TrailingSpaceSelectsNothing", "RPM ", -1),
      withDisplay("EmptyLineSelectsTheFirstItem", "", bestTime),
      oneModuleLoaded("ShiftWithSpaceBefore",
                      crlfLines({"COM3", "Metric", "Oil temp \u00b0C", "1", " 95", "7"})),
      oneModuleLoaded("ShiftWithPlusSign",
                      crlfLines({"COM3", "Metric", "Oil temp \u00b0C", "1", "+95", "7"})),
      shiftLineFails("ShiftWithDecimalPoint", "95.0"),
      shiftLineFails("ShiftLetters", "abc"),
      shiftLineFails("ShiftEmpty", ""),
      shiftLineFails("ShiftAboveRange", "101"),
      shiftLineFails("ShiftBelowRange", "89"),
      shiftLineFails("ShiftBeyond32Bits", "2147483648"),
      shiftLineFails("ShiftNegative", "-95"),
      shiftLineFails("ShiftTwoSigns", "+-95"),
      // Line 6 fails after line 5 has been applied.
      {.name = "LowFuelZero",
       .file = twoModules("95", "0"),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .moduleCount = 1,
       .module2Enabled = true,
       .shift = 95,
       .shiftLabel = "95%",
       .module = 1,
       .max_indicator = 95},
      {.name = "LowFuelSixteen",
       .file = twoModules("95", "16"),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .moduleCount = 1,
       .module2Enabled = true,
       .shift = 95,
       .shiftLabel = "95%",
       .module = 1,
       .max_indicator = 95},
      // A missing slider line counts as 0, which neither slider accepts.
      {.name = "FiveLines",
       .file = crlfLines({"COM3", "Metric", "Gear", "1", "95"}),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .moduleCount = 0,
       .shift = 95,
       .shiftLabel = "95%",
       .max_indicator = 95},
      {.name = "FourLines",
       .file = crlfLines({"COM3", "Metric", "Gear", "2"}),
       .port = com3,
       .unit = 1,
       .module1Right = gear,
       .moduleCount = 1,
       .module2Enabled = true,
       .module = 1},
      {.name = "TwoLines", .file = crlfLines({"COM3", "Metric"}), .port = com3, .unit = 1},
      // Line 9 would be a bad slider line if anything still read it.
      withFile(twoModulesLoaded, "LinesAfterEightIgnored",
               twoModules("100", "15") + crlfLines({"abc", "Gear"})),
      withFile(twoModulesLoaded, "CrLineEnds", "COM3\rMetric\rGear\r2\r100\r15\rLap\rFuel\r"),
      withFile(twoModulesLoaded, "LfLineEnds", "COM3\nMetric\nGear\n2\n100\n15\nLap\nFuel\n"),
      withFile(twoModulesLoaded, "NoLineEndAfterTheLastLine",
               "COM3\r\nMetric\r\nGear\r\n2\r\n100\r\n15\r\nLap\r\nFuel"),
  };
  return cases;
}

class MainSettingsLoad : public SettingsFolderTest,
                         public ::testing::WithParamInterface<LoadCase> {};

TEST_P(MainSettingsLoad, RestoresWhatTheFileHoldsUpToTheFirstFailure) {
  const LoadCase& c = GetParam();
  const std::filesystem::path path = folder() / "config.cfg";
  if (c.file) writeBytes(path, *c.file);
  PlainForm form;

  loadMainSettings(form, path);

  EXPECT_EQ(form.selectedIndex(ChoiceList::Port), c.port);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Unit), c.unit);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module1Right), c.module1Right);
  EXPECT_EQ(form.selectedIndex(ChoiceList::ModuleCount), c.moduleCount);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Left), c.module2Left);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Right), c.module2Right);
  EXPECT_EQ(form.enabled(ChoiceList::Module2Left), c.module2Enabled);
  EXPECT_EQ(form.enabled(ChoiceList::Module2Right), c.module2Enabled);
  EXPECT_EQ(form.sliderValue(Slider::Shift), c.shift);
  EXPECT_EQ(form.sliderValue(Slider::LowFuel), c.lowFuel);
  EXPECT_EQ(form.sliderLabel(Slider::Shift), c.shiftLabel);
  EXPECT_EQ(form.sliderLabel(Slider::LowFuel), c.lowFuelLabel);
  EXPECT_EQ(dashboardSettings.display, c.display);
  EXPECT_EQ(dashboardSettings.ldisplay, c.ldisplay);
  EXPECT_EQ(dashboardSettings.rdisplay, c.rdisplay);
  EXPECT_EQ(dashboardSettings.module, c.module);
  EXPECT_EQ(dashboardSettings.max_indicator, c.max_indicator);
  EXPECT_EQ(dashboardSettings.low_fuel, c.low_fuel);
}

INSTANTIATE_TEST_SUITE_P(Files, MainSettingsLoad, ::testing::ValuesIn(loadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using MainSettingsLoadScenario = SettingsFolderTest;

// Choosing two modules after loading a hand-edited one-module file shows lines 7 and 8.
TEST_F(MainSettingsLoadScenario, ChoosingTwoModulesLaterShowsTheLoadedModule2Choices) {
  const std::filesystem::path path = folder() / "config.cfg";
  writeBytes(path, crlfLines({"COM3", "Metric", "Gear", "1", "95", "7", "Position", "Lap"}));
  PlainForm form;
  loadMainSettings(form, path);
  ASSERT_FALSE(form.enabled(ChoiceList::Module2Left));

  form.choose(ChoiceList::ModuleCount, "2");

  EXPECT_TRUE(form.enabled(ChoiceList::Module2Left));
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Right));
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Left), position);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Right), lap);
  EXPECT_EQ(dashboardSettings.module, 1);
}

// Nothing readable: no list gets a choice and the displays are forgotten. A folder where the
// file should be opens but gives a read error before the first line; a path through a regular
// file cannot be opened at all.
TEST_F(MainSettingsLoadScenario, AFileThatCannotBeReadChoosesNothing) {
  std::filesystem::create_directory(folder() / "config.cfg");
  writeBytes(folder() / "afile", crlfLines({"COM3", "Metric", "Gear", "2", "95", "7"}));
  for (const std::filesystem::path& path :
       {folder() / "config.cfg", folder() / "afile" / "config.cfg"}) {
    SCOPED_TRACE(path.string());
    dashboardSettings.display = 3;
    dashboardSettings.ldisplay = 3;
    dashboardSettings.rdisplay = 3;
    PlainForm form;

    loadMainSettings(form, path);

    for (ChoiceList list :
         {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
          ChoiceList::Module2Left, ChoiceList::Module2Right}) {
      EXPECT_EQ(form.selectedIndex(list), -1);
    }
    EXPECT_FALSE(form.enabled(ChoiceList::Module2Left));
    EXPECT_EQ(form.sliderLabel(Slider::Shift), "100%");
    EXPECT_EQ(dashboardSettings.display, -1);
    EXPECT_EQ(dashboardSettings.ldisplay, -1);
    EXPECT_EQ(dashboardSettings.rdisplay, -1);
  }
}

TEST(ParseSliderLine, TakesOnlyAWholeSigned32BitDecimalNumber) {
  const struct {
    std::string_view line;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"95", 95},
      {" 95", 95},
      {"95 ", 95},
      {"\t95\t", 95},
      {"+95", 95},
      {"-95", -95},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-95", std::nullopt},
      {"-+95", std::nullopt},
      {"++95", std::nullopt},
      {"95.0", std::nullopt},
      {"9 5", std::nullopt},
      {"1,000", std::nullopt},
      {"0x5F", std::nullopt},
      {"1e2", std::nullopt},
      {"abc", std::nullopt},
      {"95%", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSliderLine(c.line), c.expected) << '"' << c.line << '"';
  }
}

class MainSettingsSave : public SettingsFolderTest {
 protected:
  std::filesystem::path path() const { return folder() / "config.cfg"; }

  // The choices of a user who picked one module.
  static void chooseOneModule(PlainForm& form) {
    form.choose(ChoiceList::Port, "COM3");
    form.choose(ChoiceList::Unit, "Metric");
    form.choose(ChoiceList::Module1Right, "Oil temp \u00b0C");
    form.choose(ChoiceList::ModuleCount, "1");
    form.moveSlider(Slider::Shift, 95);
    form.moveSlider(Slider::LowFuel, 7);
  }
};

constexpr std::string_view oneModuleBytes =
    "COM3\r\nMetric\r\nOil temp \xC2\xB0"
    "C\r\n1\r\n95\r\n7\r\n";

TEST_F(MainSettingsSave, OneModuleWritesSixLinesThatLoadBack) {
  PlainForm form;
  chooseOneModule(form);

  ASSERT_FALSE(saveMainSettings(form, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);

  PlainForm restored;
  loadMainSettings(restored, path());
  for (ChoiceList list :
       {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount}) {
    EXPECT_EQ(restored.selectedIndex(list), form.selectedIndex(list));
  }
  EXPECT_EQ(restored.selectedIndex(ChoiceList::Module2Left), -1);
  EXPECT_EQ(restored.selectedIndex(ChoiceList::Module2Right), -1);
  EXPECT_EQ(restored.sliderValue(Slider::Shift), 95);
  EXPECT_EQ(restored.sliderValue(Slider::LowFuel), 7);
}

TEST_F(MainSettingsSave, TwoModulesWriteEightLinesThatLoadBack) {
  PlainForm form;
  form.choose(ChoiceList::Port, "COM10");
  form.choose(ChoiceList::Unit, "Imperial");
  form.choose(ChoiceList::Module1Right, "RPM");
  form.choose(ChoiceList::ModuleCount, "2");
  form.choose(ChoiceList::Module2Left, "Split time a head");
  form.choose(ChoiceList::Module2Right, "Water temp \u00b0C");
  form.moveSlider(Slider::Shift, 90);
  form.moveSlider(Slider::LowFuel, 15);

  ASSERT_FALSE(saveMainSettings(form, path()));
  EXPECT_EQ(readBytes(path()),
            "COM10\r\nImperial\r\nRPM\r\n2\r\n90\r\n15\r\nSplit time a head\r\nWater temp "
            "\xC2\xB0"
            "C\r\n");

  dashboardSettings.module = 0;
  PlainForm restored;
  loadMainSettings(restored, path());
  for (ChoiceList list :
       {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
        ChoiceList::Module2Left, ChoiceList::Module2Right}) {
    EXPECT_EQ(restored.selectedIndex(list), form.selectedIndex(list));
  }
  EXPECT_TRUE(restored.enabled(ChoiceList::Module2Left));
  EXPECT_EQ(dashboardSettings.module, 1);
  EXPECT_EQ(restored.sliderValue(Slider::Shift), 90);
  EXPECT_EQ(restored.sliderValue(Slider::LowFuel), 15);
}

// Back to one module, the module-2 lists keep showing their choices, but they are not saved.
TEST_F(MainSettingsSave, OneModuleLeavesOutTheChoicesTheModule2ListsStillShow) {
  PlainForm form;
  chooseOneModule(form);
  form.choose(ChoiceList::ModuleCount, "2");
  form.choose(ChoiceList::Module2Left, "Lap");
  form.choose(ChoiceList::Module2Right, "Fuel");
  form.choose(ChoiceList::ModuleCount, "1");
  ASSERT_EQ(form.selectedIndex(ChoiceList::Module2Left), lap);

  ASSERT_FALSE(saveMainSettings(form, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);
}

TEST_F(MainSettingsSave, ReplacesALongerFileWhole) {
  writeBytes(path(), twoModules("100", "15") + std::string(5000, 'x'));
  PlainForm form;
  chooseOneModule(form);

  ASSERT_FALSE(saveMainSettings(form, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"config.cfg"});
}

TEST_F(MainSettingsSave, AFolderThatDoesNotExistIsAnErrorAndCreatesNothing) {
  PlainForm form;
  chooseOneModule(form);

  EXPECT_TRUE(saveMainSettings(form, folder() / "gone" / "config.cfg"));
  EXPECT_TRUE(namesIn(folder()).empty());
}

}  // namespace
}  // namespace tachyra
