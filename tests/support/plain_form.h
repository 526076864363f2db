// The main window without widgets, for tests: the six lists with their items, selections and
// enabled states, the two sliders with their labels, and the buttons, all as the window starts.
// A selection runs the window's handler only when it changes the index, as a drop-down list
// does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_quantity.h"
#include "link/main_window_form.h"
#include "settings/main_settings_form.h"

namespace tachyra::test_support {

// The main window without widgets: the six lists with their items, selections and enabled
// states, and the two sliders with their labels, all as the window starts. A selection runs the
// window's handler only when it changes the index, as a drop-down list does.
class PlainForm : public MainWindowForm {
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

  void setControlEnabled(Control control, bool enabled) override {
    controls_[static_cast<std::size_t>(control)] = enabled;
  }
  void setPortItems(std::vector<std::string> names) override {
    std::sort(names.begin(), names.end());
    List& port = of(ChoiceList::Port);
    port.items = std::move(names);
    port.selected = -1;
  }

  bool enabled(ChoiceList list) const { return of(list).enabled; }
  bool enabled(Control control) const { return controls_[static_cast<std::size_t>(control)]; }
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
  // Disconnect starts disabled, every other control enabled.
  std::array<bool, 6> controls_ = {true, false, true, true, true, true};
  std::array<SliderState, 2> sliders_ = {SliderState{shiftSliderRange.start, "100%"},
                                         SliderState{lowFuelSliderRange.start, "5%"}};
};

}  // namespace tachyra::test_support
