#include "settings/main_settings_form.h"

#include "settings/dashboard_settings.h"

namespace tachyra {

SliderRange rangeOf(Slider slider) {
  return slider == Slider::Shift ? shiftSliderRange : lowFuelSliderRange;
}

void choiceSelected(MainSettingsForm& form, ChoiceList list, int index) {
  switch (list) {
    case ChoiceList::Module1Right: dashboardSettings.display = index; break;
    case ChoiceList::Module2Left: dashboardSettings.ldisplay = index; break;
    case ChoiceList::Module2Right: dashboardSettings.rdisplay = index; break;
    case ChoiceList::ModuleCount:
      dashboardSettings.module = index;
      form.setEnabled(ChoiceList::Module2Left, index == 1);
      form.setEnabled(ChoiceList::Module2Right, index == 1);
      break;
    case ChoiceList::Port:
    case ChoiceList::Unit: break;
  }
}

void sliderMoved(MainSettingsForm& form, Slider slider, int value) {
  form.setSliderLabel(slider, std::to_string(value) + "%");
  (slider == Slider::Shift ? dashboardSettings.max_indicator : dashboardSettings.low_fuel) = value;
}

}  // namespace tachyra
