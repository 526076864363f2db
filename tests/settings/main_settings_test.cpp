/*
 * Checks how the main window's choices travel between the form, the shared settings object and a
 * CRLF text file. The load cases pair a file's text with the expected lists, sliders and settings,
 * and one parameterized test runs them. A file holds port, unit, first quantity, module count,
 * shift and low fuel, then two further quantities when two modules are chosen. Loading works down
 * these lines and stops at the first bad slider line, so lists and settings may differ afterwards.
 * The save tests compare exact bytes, and two of them load the result into a second form built on
 * the same settings.
 */
#include "settings/main_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/dashboard_settings.h"
#include "settings/settings_file.h"
#include "support/settings/settings_fixture.h"

namespace tachyra {
namespace {

using settings_fixture::crlfLines;
using settings_fixture::namesIn;
using settings_fixture::PlainForm;
using settings_fixture::readBytes;
using settings_fixture::SettingsFolderTest;
using settings_fixture::writeBytes;

// Indexes of the sorted quantity lists, and of the port list every load case uses.
constexpr int bestTime = 0, fuel = 2, gear = 4, lap = 5, oilPressure = 7, oilTemp = 8, position = 9,
              rpm = 10, waterTemp = 14;
constexpr int com1 = 0, com3 = 2;
// Serves both as the index of a list without a selection and as the value of a display setting
// that holds no quantity.
constexpr int none = -1;

struct Lists {
  int port, unit, module1Right, moduleCount, module2Left, module2Right;
};
struct Sliders {
  int shift, lowFuel;
};
// The three displays hold indexes into the quantity list, and `module` holds the index in the
// module-count list rather than the count, so a file saying "2" gives 1. The last two fields take
// the percentages of the shift and low-fuel sliders.
struct Settings {
  std::int32_t display, ldisplay, rdisplay, module, max_indicator, low_fuel;
};
enum class Module2Lists { Disabled, Enabled };

// The start state: nothing chosen, the sliders at 100 % and 5 %; after a failure the displays
// are forgotten, while `module` and the thresholds keep what they had (0 at start).
constexpr Lists noChoice{none, none, none, none, none, none};
constexpr Sliders startSliders{100, 5};
constexpr Settings forgotten{none, none, none, 0, 0, 0};

// What the window and the settings show after loading a file.
struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // none: there is no file
  Lists lists;
  Module2Lists module2;
  Sliders sliders;
  Settings settings;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of a dump of the object's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// A one-module file with every value, and a two-module file, whose lines the cases vary.
std::string oneModule(std::string_view unit = "Metric",
                      std::string_view display = "Oil temp \u00b0C",
                      std::string_view shift = "95") {
  return crlfLines({"COM3", unit, display, "1", shift, "7"});
}
// The defaults, 100 and 15, are the highest values the cases show being accepted. The module-2
// names come after the sliders, so a bad slider line keeps them from being applied.
std::string twoModules(std::string_view shift = "100", std::string_view lowFuel = "15") {
  return crlfLines({"COM3", "Metric", "Gear", "2", shift, lowFuel, "Lap", "Fuel"});
}

// Everything of oneModule() in place, line 3 giving `display3`.
LoadCase oneModuleLoaded(const char* name, std::string file, int display3 = oilTemp) {
  // `display3` is expected in the list and in the settings alike. A name that matches nothing is
  // no failure: with `none` both become -1, yet module index 0 and the sliders 95 and 7 are still
  // applied.
  return {name,
          std::move(file),
          {com3, 1, display3, 0, none, none},
          Module2Lists::Disabled,
          {95, 7},
          {display3, none, none, 0, 95, 7}};
}
LoadCase twoModulesLoaded(const char* name, std::string file) {
  return {name,
          std::move(file),
          {com3, 1, gear, 1, lap, fuel},
          Module2Lists::Enabled,
          {100, 15},
          {gear, lap, fuel, 1, 100, 15}};
}
// Line 5 of a two-module file fails: lines 1 to 4 stay applied, nothing after them.
LoadCase shiftLineFails(const char* name, std::string_view line5) {
  return {name,
          twoModules(line5),
          {com3, 1, gear, 1, none, none},
          Module2Lists::Enabled,
          startSliders,
          {none, none, none, 1, 0, 0}};
}

// Each case runs in its own test with a fresh form, so the order here carries no meaning. A case
// must state the complete expected state, including what loading leaves untouched.
std::vector<LoadCase> loadCases() {
  using enum Module2Lists;
  // List lines match without regard to case, a whole name wins over a longer one, and a prefix
  // takes the first match: "Oil" gives index 7, oil pressure, not 8. An empty line is a prefix of
  // everything and so selects index 0, whereas a missing line selects nothing. Slider lines must
  // parse and be in range: 90 to 100 for shift, 1 to 15 for low fuel. Thus "-95" parses but is
  // refused, and a low fuel of 16 leaves the slider at 5 although shift 95 stays applied.
  return {
      {"NoFile", std::nullopt, noChoice, Disabled, startSliders, forgotten},
      oneModuleLoaded("OneModule", oneModule()),
      twoModulesLoaded("TwoModules", twoModules()),
      // Edited by hand: the module-2 lists show their lines while staying disabled.
      {"OneModuleWithModule2Lines",
       crlfLines({"COM1", "Imperial", "RPM", "1", "90", "1", "Position", "Water temp \u00b0C"}),
       {com1, 0, rpm, 0, position, waterTemp},
       Disabled,
       {90, 1},
       {rpm, position, waterTemp, 0, 90, 1}},
      {"TwoModulesWithSixLines",
       crlfLines({"COM3", "Metric", "Gear", "2", "95", "7"}),
       {com3, 1, gear, 1, none, none},
       Enabled,
       {95, 7},
       {gear, none, none, 1, 95, 7}},
      // A module count that matches nothing leaves `module` and the module-2 lists as they were.
      {"ModuleCountMatchesNothing",
       crlfLines({"COM3", "Metric", "Gear", "3", "95", "7", "Lap", "Fuel"}),
       {com3, 1, gear, none, lap, fuel},
       Disabled,
       {95, 7},
       {gear, lap, fuel, 0, 95, 7}},
      oneModuleLoaded("UnitInLowerCase", oneModule("metric")),
      oneModuleLoaded("PrefixOfSeveralSelectsTheFirst", oneModule("Metric", "Oil"), oilPressure),
      oneModuleLoaded("WholeNameBeforeLongerNames", oneModule("Metric", "Fuel"), fuel),
      oneModuleLoaded("TrailingSpaceSelectsNothing", oneModule("Metric", "RPM "), none),
      oneModuleLoaded("EmptyLineSelectsTheFirstItem", oneModule("Metric", ""), bestTime),
      oneModuleLoaded("ShiftWithSpaceBefore", oneModule("Metric", "Oil temp \u00b0C", " 95")),
      oneModuleLoaded("ShiftWithPlusSign", oneModule("Metric", "Oil temp \u00b0C", "+95")),
      shiftLineFails("ShiftWithDecimalPoint", "95.0"),
      shiftLineFails("ShiftLetters", "abc"),
      shiftLineFails("ShiftEmpty", ""),
      shiftLineFails("ShiftAboveRange", "101"),
      shiftLineFails("ShiftBelowRange", "89"),
      shiftLineFails("ShiftBeyond32Bits", "2147483648"),
      shiftLineFails("ShiftNegative", "-95"),
      shiftLineFails("ShiftTwoSigns", "+-95"),
      // Line 6 fails after line 5 has been applied.
      {"LowFuelZero",
       twoModules("95", "0"),
       {com3, 1, gear, 1, none, none},
       Enabled,
       {95, 5},
       {none, none, none, 1, 95, 0}},
      {"LowFuelSixteen",
       twoModules("95", "16"),
       {com3, 1, gear, 1, none, none},
       Enabled,
       {95, 5},
       {none, none, none, 1, 95, 0}},
      // A missing slider line counts as 0, which neither slider accepts.
      {"FiveLines",
       crlfLines({"COM3", "Metric", "Gear", "1", "95"}),
       {com3, 1, gear, 0, none, none},
       Disabled,
       {95, 5},
       {none, none, none, 0, 95, 0}},
      {"FourLines",
       crlfLines({"COM3", "Metric", "Gear", "2"}),
       {com3, 1, gear, 1, none, none},
       Enabled,
       startSliders,
       {none, none, none, 1, 0, 0}},
      {"TwoLines",
       crlfLines({"COM3", "Metric"}),
       {com3, 1, none, none, none, none},
       Disabled,
       startSliders,
       forgotten},
      // Line 9 would be a bad slider line if anything still read it.
      twoModulesLoaded("LinesAfterEightIgnored", twoModules() + crlfLines({"abc", "Gear"})),
      twoModulesLoaded("CrLineEnds", "COM3\rMetric\rGear\r2\r100\r15\rLap\rFuel\r"),
      twoModulesLoaded("LfLineEnds", "COM3\nMetric\nGear\n2\n100\n15\nLap\nFuel\n"),
      twoModulesLoaded("NoLineEndAfterTheLastLine",
                       "COM3\r\nMetric\r\nGear\r\n2\r\n100\r\n15\r\nLap\r\nFuel"),
  };
}

class MainSettingsLoad : public SettingsFolderTest,
                         public ::testing::WithParamInterface<LoadCase> {};

TEST_P(MainSettingsLoad, RestoresWhatTheFileHoldsUpToTheFirstFailure) {
  const LoadCase& c = GetParam();
  const std::filesystem::path path = folder() / "config.cfg";
  // Without file text nothing is written, so the path names a missing file, which must act like a
  // first start.
  if (c.file) writeBytes(path, *c.file);
  // The form and the loader get the same settings object, so the settings checked below include
  // whatever the form's own reactions to a selection write.
  PlainForm form(settings);

  loadMainSettings(form, settings, path);

  EXPECT_EQ(form.selectedIndex(ChoiceList::Port), c.lists.port);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Unit), c.lists.unit);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module1Right), c.lists.module1Right);
  EXPECT_EQ(form.selectedIndex(ChoiceList::ModuleCount), c.lists.moduleCount);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Left), c.lists.module2Left);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Right), c.lists.module2Right);
  // The two module-2 lists are enabled or disabled together. Being enabled is checked apart from
  // having a selection, since a disabled list can still show one.
  const bool module2Enabled = c.module2 == Module2Lists::Enabled;
  EXPECT_EQ(form.enabled(ChoiceList::Module2Left), module2Enabled);
  EXPECT_EQ(form.enabled(ChoiceList::Module2Right), module2Enabled);
  EXPECT_EQ(form.sliderValue(Slider::Shift), c.sliders.shift);
  EXPECT_EQ(form.sliderValue(Slider::LowFuel), c.sliders.lowFuel);
  // Each label shows its slider's value, also when loading never reached the slider.
  EXPECT_EQ(form.sliderLabel(Slider::Shift), std::to_string(c.sliders.shift) + "%");
  EXPECT_EQ(form.sliderLabel(Slider::LowFuel), std::to_string(c.sliders.lowFuel) + "%");
  // These are compared with their own expected values, not with the lists. With a low fuel of "0",
  // for example, the first list shows Gear while `display` is -1 and `max_indicator` is already
  // 95.
  EXPECT_EQ(settings.display, c.settings.display);
  EXPECT_EQ(settings.ldisplay, c.settings.ldisplay);
  EXPECT_EQ(settings.rdisplay, c.settings.rdisplay);
  EXPECT_EQ(settings.module, c.settings.module);
  EXPECT_EQ(settings.max_indicator, c.settings.max_indicator);
  EXPECT_EQ(settings.low_fuel, c.settings.low_fuel);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Files, MainSettingsLoad, ::testing::ValuesIn(loadCases()),
                         [](const auto& test) { return std::string(test.param.name); });

using MainSettingsLoadScenario = SettingsFolderTest;

// Choosing two modules after loading a hand-edited one-module file shows lines 7 and 8.
TEST_F(MainSettingsLoadScenario, ChoosingTwoModulesLaterShowsTheLoadedModule2Choices) {
  const std::filesystem::path path = folder() / "config.cfg";
  writeBytes(path, crlfLines({"COM3", "Metric", "Gear", "1", "95", "7", "Position", "Lap"}));
  PlainForm form(settings);
  loadMainSettings(form, settings, path);
  ASSERT_FALSE(form.enabled(ChoiceList::Module2Left));

  form.choose(ChoiceList::ModuleCount, "2");

  EXPECT_TRUE(form.enabled(ChoiceList::Module2Left));
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Right));
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Left), position);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Module2Right), lap);
  EXPECT_EQ(settings.module, 1);
}

// Nothing readable: no list gets a choice and the displays are forgotten. A folder where the
// file should be, a path through a regular file and (on POSIX) a FIFO, which must not hold the
// start, cannot be opened.
TEST_F(MainSettingsLoadScenario, AFileThatCannotBeReadChoosesNothing) {
  std::filesystem::create_directory(folder() / "config.cfg");
  // The content would load if it were read. The second path treats this file as a folder, so a
  // choice appearing in the form would mean the wrong file had been opened.
  writeBytes(folder() / "afile", crlfLines({"COM3", "Metric", "Gear", "2", "95", "7"}));
  std::vector<std::filesystem::path> paths = {folder() / "config.cfg",
                                              folder() / "afile" / "config.cfg"};
#ifndef _WIN32
  settings_fixture::makeFifo(folder() / "fifo.cfg");
  paths.push_back(folder() / "fifo.cfg");
#endif
  for (const std::filesystem::path& path : paths) {
    SCOPED_TRACE(path.string());
    // The displays are set to a real index again for every path, because the load before has
    // already reset them to -1 and would hide one that left them alone.
    settings.display = 3;
    settings.ldisplay = 3;
    settings.rdisplay = 3;
    PlainForm form(settings);

#ifdef _WIN32
    loadMainSettings(form, settings, path);
#else
    settings_fixture::withoutWaitingOn(folder() / "fifo.cfg",
                                       [&] { loadMainSettings(form, settings, path); });
#endif

    for (ChoiceList list :
         {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
          ChoiceList::Module2Left, ChoiceList::Module2Right}) {
      EXPECT_EQ(form.selectedIndex(list), -1);
    }
    EXPECT_FALSE(form.enabled(ChoiceList::Module2Left));
    EXPECT_EQ(form.sliderLabel(Slider::Shift), "100%");
    EXPECT_EQ(settings.display, -1);
    EXPECT_EQ(settings.ldisplay, -1);
    EXPECT_EQ(settings.rdisplay, -1);
  }
}

// A read that broke off part-way: the lines read before it are applied, and the first line
// it did not reach ends the loading like any other failure.
TEST_F(MainSettingsLoadScenario, AReadThatBreaksOffAppliesTheLinesBeforeIt) {
  settings.ldisplay = 3;
  PlainForm form(settings);

  // The lines are handed over directly with a read error, so the test needs no file that breaks
  // off at a chosen place.
  applyMainSettings(form, settings,
                    SettingsFile{FileRead::ReadError, {"COM3", "Metric", "Gear", "2", "95"}});

  EXPECT_EQ(form.selectedIndex(ChoiceList::Module1Right), gear);
  EXPECT_EQ(form.sliderValue(Slider::Shift), 95);
  EXPECT_EQ(form.sliderLabel(Slider::Shift), "95%");
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Left));
  EXPECT_EQ(form.sliderValue(Slider::LowFuel), 5);
  EXPECT_EQ(settings.display, -1);
  EXPECT_EQ(settings.ldisplay, -1);
  EXPECT_EQ(settings.rdisplay, -1);

  // The same lines read whole fail only at the missing line 6, which counts as 0.
  PlainForm whole(settings);
  applyMainSettings(whole, settings,
                    SettingsFile{FileRead::ReadError, {"COM3", "Metric", "Gear", "2", "95", "7"}});
  EXPECT_EQ(whole.sliderValue(Slider::LowFuel), 7);
  EXPECT_EQ(settings.display, -1);
}

// This covers parsing alone; the slider ranges are checked later, which is why -95 and 7 are valid
// results here. Spaces and tabs around the number are dropped, one sign is allowed, and anything
// left over after the digits rejects the line instead of being cut off.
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
    // The quotes make blanks at either end of the line visible in a failure message.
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

// The degree sign is the two UTF-8 bytes C2 B0. The literal is split before the C because a hex
// escape takes in every hex digit that follows, so "\xB0C" would be read as one escape.
constexpr std::string_view oneModuleBytes =
    "COM3\r\nMetric\r\nOil temp \xC2\xB0"
    "C\r\n1\r\n95\r\n7\r\n";

TEST_F(MainSettingsSave, OneModuleWritesSixLinesThatLoadBack) {
  PlainForm form(settings);
  chooseOneModule(form);

  // The result converts to true on an error, so ASSERT_FALSE means the save succeeded. The test
  // stops here otherwise, as the bytes would mean nothing.
  ASSERT_FALSE(saveMainSettings(form, settings, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);

  // A new form starts without choices, so what it shows after loading comes from the file and not
  // from the clicks above.
  PlainForm restored(settings);
  loadMainSettings(restored, settings, path());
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
  PlainForm form(settings);
  form.choose(ChoiceList::Port, "COM10");
  form.choose(ChoiceList::Unit, "Imperial");
  form.choose(ChoiceList::Module1Right, "RPM");
  form.choose(ChoiceList::ModuleCount, "2");
  form.choose(ChoiceList::Module2Left, "Split time a head");
  form.choose(ChoiceList::Module2Right, "Water temp \u00b0C");
  form.moveSlider(Slider::Shift, 90);
  form.moveSlider(Slider::LowFuel, 15);

  ASSERT_FALSE(saveMainSettings(form, settings, path()));
  EXPECT_EQ(readBytes(path()),
            "COM10\r\nImperial\r\nRPM\r\n2\r\n90\r\n15\r\nSplit time a head\r\nWater temp "
            "\xC2\xB0"
            "C\r\n");

  // Choosing "2" has already set this to 1. Putting it back to 0 lets the check for 1 below prove
  // that loading sets it.
  settings.module = 0;
  PlainForm restored(settings);
  loadMainSettings(restored, settings, path());
  for (ChoiceList list :
       {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
        ChoiceList::Module2Left, ChoiceList::Module2Right}) {
    EXPECT_EQ(restored.selectedIndex(list), form.selectedIndex(list));
  }
  EXPECT_TRUE(restored.enabled(ChoiceList::Module2Left));
  EXPECT_EQ(settings.module, 1);
  EXPECT_EQ(restored.sliderValue(Slider::Shift), 90);
  EXPECT_EQ(restored.sliderValue(Slider::LowFuel), 15);
}

// Back to one module, the module-2 lists keep showing their choices, but they are not saved.
TEST_F(MainSettingsSave, OneModuleLeavesOutTheChoicesTheModule2ListsStillShow) {
  PlainForm form(settings);
  chooseOneModule(form);
  form.choose(ChoiceList::ModuleCount, "2");
  form.choose(ChoiceList::Module2Left, "Lap");
  form.choose(ChoiceList::Module2Right, "Fuel");
  form.choose(ChoiceList::ModuleCount, "1");
  // Confirms the situation the test depends on: the list must still show Lap after the return to
  // one module, or leaving it out of the file would prove nothing.
  ASSERT_EQ(form.selectedIndex(ChoiceList::Module2Left), lap);

  ASSERT_FALSE(saveMainSettings(form, settings, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);
}

TEST_F(MainSettingsSave, ReplacesALongerFileWhole) {
  // The long tail would survive a save that wrote over the start of the old file without cutting
  // off the rest.
  writeBytes(path(), twoModules() + std::string(5000, 'x'));
  PlainForm form(settings);
  chooseOneModule(form);

  ASSERT_FALSE(saveMainSettings(form, settings, path()));
  EXPECT_EQ(readBytes(path()), oneModuleBytes);
  // The folder must hold the settings file alone, so a save may not leave a helper file beside it.
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"config.cfg"});
}

TEST_F(MainSettingsSave, AFolderThatDoesNotExistIsAnErrorAndCreatesNothing) {
  PlainForm form(settings);
  chooseOneModule(form);

  // The parent folder "gone" is missing. The save has to report that rather than create the
  // folder, which the empty listing on the next line confirms.
  EXPECT_TRUE(saveMainSettings(form, settings, folder() / "gone" / "config.cfg"));
  EXPECT_TRUE(namesIn(folder()).empty());
}

}  // namespace
}  // namespace tachyra
