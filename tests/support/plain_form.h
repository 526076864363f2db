// The main window without widgets, for tests: the in-memory form the bridge runs on, with the
// port list filled as a machine would list it, and the user's two actions.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/headless_form.h"
#include "settings/main_settings_form.h"

namespace tachyra::test_support {

class PlainForm : public HeadlessForm {
 public:
  explicit PlainForm(DashboardSettings& settings,
                     std::vector<std::string> ports = {"COM1", "COM10", "COM3"})
      : HeadlessForm(settings), settings_(settings) {
    setPortItems(std::move(ports));
  }

  // The user's actions: picking an item by its text, and moving a slider.
  void choose(ChoiceList list, std::string_view text) {
    const int index = indexOf(list, text);
    if (index < 0) throw std::invalid_argument("no such item: " + std::string(text));
    select(list, index);
  }
  void moveSlider(Slider slider, int value) {
    setSliderValue(slider, value);
    sliderMoved(*this, settings_, slider, value);
  }

 private:
  DashboardSettings& settings_;
};

}  // namespace tachyra::test_support
