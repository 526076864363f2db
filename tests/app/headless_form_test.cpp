/*
 * Checks the form that holds the window's choices without a window: its starting state, how
 * selections reach the settings, and how the port list behaves as it changes. Each test drives the
 * form through calls such as select, setPortItems and addPort, then reads back the form or the
 * DashboardSettings it was built on. That settings object is the shared state: a changed selection
 * writes its index there. The last test drives the same form through loadMainSettings with a file
 * on disk.
 */
#include "app/headless_form.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "settings/dashboard_settings.h"
#include "settings/main_settings.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

using test_support::TempFolder;

class HeadlessFormTest : public testing::Test {
 protected:
  // The selection rules write these; each test has its own, at zero as when the program starts.
  DashboardSettings settings;
  // Built on settings, so settings has to stay declared above it: members are constructed in
  // declaration order.
  HeadlessForm form{settings};
};

TEST_F(HeadlessFormTest, StartsAsTheWindowDoes) {
  EXPECT_TRUE(form.items(ChoiceList::Port).empty());
  EXPECT_EQ(form.items(ChoiceList::Unit), (std::vector<std::string>{"Imperial", "Metric"}));
  EXPECT_EQ(form.items(ChoiceList::ModuleCount), (std::vector<std::string>{"1", "2"}));
  for (ChoiceList list :
       {ChoiceList::Module1Right, ChoiceList::Module2Left, ChoiceList::Module2Right}) {
    const auto items = form.items(list);
    // Stops the test on a wrong size, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items.front(), "Best Time");
    EXPECT_EQ(items.back(), "Water temp \u00b0C");
  }
  for (ChoiceList list :
       {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
        ChoiceList::Module2Left, ChoiceList::Module2Right}) {
    // -1 stands for no choice.
    EXPECT_EQ(form.selectedIndex(list), -1);
  }
  EXPECT_FALSE(form.enabled(ChoiceList::Module2Left));
  EXPECT_FALSE(form.enabled(ChoiceList::Module2Right));
  EXPECT_TRUE(form.enabled(ChoiceList::ModuleCount));
  EXPECT_EQ(form.sliderValue(Slider::Shift), 100);
  EXPECT_EQ(form.sliderValue(Slider::LowFuel), 5);
  EXPECT_EQ(form.sliderLabel(Slider::Shift), "100%");
  EXPECT_EQ(form.sliderLabel(Slider::LowFuel), "5%");
  EXPECT_TRUE(form.enabled(Control::Connect));
  EXPECT_FALSE(form.enabled(Control::Disconnect));
}

TEST_F(HeadlessFormTest, ASelectionRunsTheSelectionRuleOnlyWhenTheIndexChanges) {
  // The rule stores the index, not the text: index 1 is the entry "2", so settings.module becomes
  // 1.
  form.select(ChoiceList::ModuleCount, 1);
  EXPECT_EQ(settings.module, 1);
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Left));

  // Selecting the same index again is no change: the rule does not run and undo this.
  form.setEnabled(ChoiceList::Module2Left, false);
  // 7 is no index of this two-entry list, so it survives only if the rule stays idle.
  settings.module = 7;
  form.select(ChoiceList::ModuleCount, 1);
  EXPECT_EQ(settings.module, 7);
  EXPECT_FALSE(form.enabled(ChoiceList::Module2Left));

  form.select(ChoiceList::Module1Right, 4);
  EXPECT_EQ(settings.display, 4);
  // Clearing the choice counts as a change from 4, so the rule runs and stores -1.
  form.select(ChoiceList::Module1Right, -1);
  EXPECT_EQ(settings.display, -1);
}

TEST_F(HeadlessFormTest, AnIndexOutsideTheListIsRefused) {
  form.setPortItems({"/dev/ttyUSB0"});
  // With one port the only valid index is 0, so 1 is just past the end; -2 lies below the -1 that
  // means no choice.
  EXPECT_THROW(form.select(ChoiceList::Port, 1), std::out_of_range);
  EXPECT_THROW(form.select(ChoiceList::Unit, -2), std::out_of_range);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Port), -1);
}

TEST_F(HeadlessFormTest, PortItemsAreSortedAndNewItemsClearTheChoice) {
  form.setPortItems({"/dev/ttyUSB1", "/dev/ttyACM0"});
  // After sorting, index 1 is "/dev/ttyUSB1". The next list still contains that port, yet the
  // choice is dropped.
  form.select(ChoiceList::Port, 1);
  form.setPortItems({"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1"});
  EXPECT_EQ(form.items(ChoiceList::Port),
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB1"}));
  EXPECT_EQ(form.selectedIndex(ChoiceList::Port), -1);
}

TEST_F(HeadlessFormTest, AnAddedPortTakesItsSortedPlaceAndKeepsTheChoice) {
  form.setPortItems({"/dev/ttyACM0", "/dev/ttyUSB0"});
  form.select(ChoiceList::Port, 1);
  form.addPort("/dev/pts/7");
  EXPECT_EQ(form.items(ChoiceList::Port),
            (std::vector<std::string>{"/dev/pts/7", "/dev/ttyACM0", "/dev/ttyUSB0"}));
  // The new port sorts first and moves "/dev/ttyUSB0" from index 1 to 2, so the check follows the
  // text rather than a fixed index.
  EXPECT_EQ(
      form.items(ChoiceList::Port)[static_cast<std::size_t>(form.selectedIndex(ChoiceList::Port))],
      "/dev/ttyUSB0");
  // A port already listed is not added twice; the count stays at 3.
  form.addPort("/dev/ttyACM0");
  EXPECT_EQ(form.items(ChoiceList::Port).size(), 3u);
  EXPECT_EQ(form.indexOf(ChoiceList::Port, "/dev/pts/7"), 0);
  EXPECT_EQ(form.indexOf(ChoiceList::Port, "/dev/pts/"), -1);  // exact text only
}

// The seam as loadMainSettings drives it: two modules enable the module-2 lists through the
// selection rule, and the sliders and their labels follow the file.
TEST_F(HeadlessFormTest, TakesTheSavedChoicesOfTwoModules) {
  const TempFolder folder;
  test_support::writeBytes(folder / "config.cfg",
                           "/dev/ttyACM0\r\nMetric\r\nGear\r\n2\r\n95\r\n7\r\nLap\r\nFuel\r\n");
  // The ports must be filled in before loading, since setting them afterwards would clear the
  // loaded choice.
  form.setPortItems({"/dev/ttyACM0", "/dev/ttyUSB0"});
  loadMainSettings(form, settings, folder / "config.cfg");
  EXPECT_EQ(form.selectedIndex(ChoiceList::Port), 0);
  EXPECT_EQ(form.selectedIndex(ChoiceList::Unit), 1);
  EXPECT_EQ(form.selectedIndex(ChoiceList::ModuleCount), 1);
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Left));
  EXPECT_TRUE(form.enabled(ChoiceList::Module2Right));
  EXPECT_EQ(form.sliderValue(Slider::Shift), 95);
  EXPECT_EQ(form.sliderLabel(Slider::LowFuel), "7%");
  EXPECT_EQ(form.items(ChoiceList::Module2Left)[static_cast<std::size_t>(
                form.selectedIndex(ChoiceList::Module2Left))],
            "Lap");
  EXPECT_EQ(settings.rdisplay, 2);  // "Fuel"
}

}  // namespace
}  // namespace tachyra
