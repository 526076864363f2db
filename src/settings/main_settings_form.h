// The seam between the settings and the main window: its lists, sliders and slider labels. The
// Qt window implements it with widgets and the tests with a plain model; both run the selection
// and slider rules below, so the rules stand here once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/dashboard_settings.h"

namespace tachyra {

enum class ChoiceList { Port, Unit, Module1Right, ModuleCount, Module2Left, Module2Right };
enum class Slider { Shift, LowFuel };

struct SliderRange {
  int minimum;
  int maximum;
  int start;
};
inline constexpr SliderRange shiftSliderRange{90, 100, 100};
inline constexpr SliderRange lowFuelSliderRange{1, 15, 5};
SliderRange rangeOf(Slider slider);

class MainSettingsForm {
 public:
  virtual ~MainSettingsForm() = default;
  virtual std::vector<std::string> items(ChoiceList list) const = 0;
  // The selected index, or -1 when the list has no choice.
  virtual int selectedIndex(ChoiceList list) const = 0;
  // Selects as the user would: when the index changes, choiceSelected runs.
  virtual void select(ChoiceList list, int index) = 0;
  virtual void setEnabled(ChoiceList list, bool enabled) = 0;
  virtual int sliderValue(Slider slider) const = 0;
  // Moves the slider without running its move handler.
  virtual void setSliderValue(Slider slider, int value) = 0;
  virtual void setSliderLabel(Slider slider, std::string_view text) = 0;
};

// What a changed selection does: the display lists set their setting, and the module count
// sets `module` and enables the module-2 lists for two modules only (their choices stay).
void choiceSelected(MainSettingsForm& form, DashboardSettings& settings, ChoiceList list,
                    int index);

// A slider moved to `value`: its label shows the value and "%", and its setting follows.
void sliderMoved(MainSettingsForm& form, DashboardSettings& settings, Slider slider, int value);

}  // namespace tachyra
