#include "settings/main_settings_form.h"

namespace tachyra {

SliderRange rangeOf(Slider slider) {
  return slider == Slider::Shift ? shiftSliderRange : lowFuelSliderRange;
}

void choiceSelected(MainSettingsForm& form, DashboardSettings& settings, ChoiceList list,
                    int index) {
  switch (list) {
    case ChoiceList::Module1Right: settings.display = index; break;
    case ChoiceList::Module2Left: settings.ldisplay = index; break;
    case ChoiceList::Module2Right: settings.rdisplay = index; break;
    case ChoiceList::ModuleCount:
      settings.module = index;
      form.setEnabled(ChoiceList::Module2Left, index == 1);
      form.setEnabled(ChoiceList::Module2Right, index == 1);
      break;
    case ChoiceList::Port:
    case ChoiceList::Unit: break;
  }
}

void sliderMoved(MainSettingsForm& form, DashboardSettings& settings, Slider slider, int value) {
  form.setSliderLabel(slider, std::to_string(value) + "%");
  (slider == Slider::Shift ? settings.max_indicator : settings.low_fuel) = value;
}

}  // namespace tachyra
