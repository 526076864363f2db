// The main window's controls without widgets: the six lists, the two sliders with their labels
// and the buttons' enabled states, all as the window starts. A selection runs the window's
// selection rule only when it changes the index, as a drop-down list does. The bridge without a
// desktop runs on it, and so do the tests of the connection and the settings.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window_form.h"

namespace tachyra {

class HeadlessForm : public MainWindowForm {
 public:
  // `settings` follows the selections as the window's handlers make it.
  explicit HeadlessForm(DashboardSettings& settings);

  std::vector<std::string> items(ChoiceList list) const override;
  int selectedIndex(ChoiceList list) const override;
  // Throws std::out_of_range for an index that is neither -1 nor an item's.
  void select(ChoiceList list, int index) override;
  void setEnabled(ChoiceList list, bool enabled) override;
  int sliderValue(Slider slider) const override;
  void setSliderValue(Slider slider, int value) override;
  void setSliderLabel(Slider slider, std::string_view text) override;
  void setControlEnabled(Control control, bool enabled) override;
  void setPortItems(std::vector<std::string> names) override;

  bool enabled(ChoiceList list) const;
  bool enabled(Control control) const;
  const std::string& sliderLabel(Slider slider) const;

  // The index of the item with exactly this text, or -1.
  int indexOf(ChoiceList list, std::string_view text) const;
  // Adds a port the system does not list (a device given by path), in sorted place; the port
  // chosen stays chosen. A port already listed is not added twice.
  void addPort(std::string name);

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

  const List& of(ChoiceList list) const;
  List& of(ChoiceList list);

  DashboardSettings& settings_;
  std::array<List, 6> lists_;
  std::array<SliderState, 2> sliders_;
  std::array<bool, 6> controls_{};
};

}  // namespace tachyra
