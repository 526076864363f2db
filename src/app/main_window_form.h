// The main window's controls as the connection handlers see them: the settings form's lists
// and sliders, plus the buttons, the sliders' enabling and the port list's entries.
#pragma once

#include <string>
#include <vector>

#include "settings/main_settings_form.h"

namespace tachyra {

enum class Control {
  Connect,        // button2
  Disconnect,     // button1
  Refresh,        // button3
  ButtonConfig,   // button4, opens the button configuration window
  ShiftSlider,    // trackBar3
  LowFuelSlider,  // trackBar1
};

class MainWindowForm : public MainSettingsForm {
 public:
  virtual void setControlEnabled(Control control, bool enabled) = 0;
  // Replaces the port list's entries, which it shows sorted; no entry is chosen afterwards.
  virtual void setPortItems(std::vector<std::string> names) = 0;
};

}  // namespace tachyra
