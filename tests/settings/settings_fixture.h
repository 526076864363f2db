// What the settings tests share: a fresh folder for each test, byte-level file helpers, and a
// plain main window model that follows the window's selection and slider rules.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_quantity.h"
#include "settings/dashboard_settings.h"
#include "settings/main_settings_form.h"
#include "support/temp_folder.h"

namespace tachyra::settings_fixture {

// Each test works in its own folder under the system's temporary folder and passes explicit
// paths, so tests run side by side and never touch the working directory. The process-wide
// choices start at 0, as when the program starts.
class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::atomic<std::int32_t>* setting :
         {&dashboardSettings.s_port, &dashboardSettings.unit, &dashboardSettings.display,
          &dashboardSettings.module, &dashboardSettings.ldisplay, &dashboardSettings.rdisplay,
          &dashboardSettings.max_indicator, &dashboardSettings.low_fuel}) {
      *setting = 0;
    }
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  test_support::TempFolder folder_;
};

using test_support::namesIn;
using test_support::readBytes;
using test_support::writeBytes;

// Lines as a settings file holds them, each followed by CR LF.
inline std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) bytes.append(line).append("\r\n");
  return bytes;
}

// The main window without widgets: the six lists with their items, selections and enabled
// states, and the two sliders with their labels, all as the window starts. A selection runs the
// window's handler only when it changes the index, as a drop-down list does.
class PlainForm : public MainSettingsForm {
 public:
  explicit PlainForm(std::vector<std::string> ports = {"COM1", "COM10", "COM3"}) {
    const std::vector<std::string> quantities(displayQuantities.begin(), displayQuantities.end());
    lists_ = {List{std::move(ports)}, List{{"Imperial", "Metric"}},
              List{quantities},       List{{"1", "2"}},
              List{quantities},       List{quantities}};
    // The window's start-up disables the module-2 lists before anything is loaded.
    lists_[slot(ChoiceList::Module2Left)].enabled = false;
    lists_[slot(ChoiceList::Module2Right)].enabled = false;
  }

  std::vector<std::string> items(ChoiceList list) const override { return of(list).items; }
  int selectedIndex(ChoiceList list) const override { return of(list).selected; }
  void select(ChoiceList list, int index) override {
    List& target = of(list);
    if (index < -1 || index >= static_cast<int>(target.items.size())) {
      ADD_FAILURE() << "index " << index << " selected in a list of " << target.items.size();
      return;
    }
    if (index == target.selected) return;
    target.selected = index;
    choiceSelected(*this, list, index);
  }
  void setEnabled(ChoiceList list, bool enabled) override { of(list).enabled = enabled; }
  int sliderValue(Slider slider) const override { return sliders_[slot(slider)].value; }
  void setSliderValue(Slider slider, int value) override { sliders_[slot(slider)].value = value; }
  void setSliderLabel(Slider slider, std::string_view text) override {
    sliders_[slot(slider)].label = text;
  }

  bool enabled(ChoiceList list) const { return of(list).enabled; }
  const std::string& sliderLabel(Slider slider) const { return sliders_[slot(slider)].label; }

  // The user's actions: picking an item by its text, and moving a slider.
  void choose(ChoiceList list, std::string_view text) {
    const std::vector<std::string>& listed = of(list).items;
    const auto found = std::find(listed.begin(), listed.end(), text);
    if (found == listed.end()) throw std::invalid_argument("no such item: " + std::string(text));
    select(list, static_cast<int>(found - listed.begin()));
  }
  void moveSlider(Slider slider, int value) {
    setSliderValue(slider, value);
    sliderMoved(*this, slider, value);
  }

 private:
  struct List {
    std::vector<std::string> items;
    int selected = -1;
    bool enabled = true;
  };
  struct SliderState {
    int value;
    std::string label;
  };

  static std::size_t slot(ChoiceList list) { return static_cast<std::size_t>(list); }
  static std::size_t slot(Slider slider) { return static_cast<std::size_t>(slider); }
  const List& of(ChoiceList list) const { return lists_[slot(list)]; }
  List& of(ChoiceList list) { return lists_[slot(list)]; }

  std::array<List, 6> lists_;
  std::array<SliderState, 2> sliders_ = {SliderState{shiftSliderRange.start, "100%"},
                                         SliderState{lowFuelSliderRange.start, "5%"}};
};

}  // namespace tachyra::settings_fixture
