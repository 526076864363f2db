// The rules of the button configuration window: which line of "buttons.cfg" goes to which
// list, which lists the user may change, what Save checks and writes. The Qt window and the
// tests implement the seam below; the rules stand here once.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "settings/button_table.h"
#include "settings/dashboard_settings.h"

namespace tachyra {

class Sleeper;
struct SettingsFile;

// The sixteen lists, column by column from the top, as the window shows them. The first of
// each group only shows the main window's choice for that display; the others are the lines.
enum class ButtonList {
  Module1Button1,  // comboBox16: shows `display`
  Module1Button2,  // comboBox1: line 1
  Module1Button3,  // comboBox2: line 2
  Module1Button4,  // comboBox3: line 3
  Module1Button5,  // comboBox4: line 4
  Module1Button6,  // comboBox5: line 5
  Module1Button7,  // comboBox6: line 6
  Module1Button8,  // comboBox7: line 7
  Module2Button1,  // comboBox15: shows `ldisplay`
  Module2Button2,  // comboBox14: line 8
  Module2Button3,  // comboBox13: line 9
  Module2Button4,  // comboBox12: line 10
  Module2Button5,  // comboBox11: shows `rdisplay`
  Module2Button6,  // comboBox10: line 11
  Module2Button7,  // comboBox9: line 12
  Module2Button8,  // comboBox8: line 13
};
inline constexpr std::size_t buttonListCount = 16;

// The lists of the file's lines, in line order: lines 1 to 7 for module 1, then 8 to 13.
inline constexpr std::array<ButtonList, 13> assignmentLists = {
    ButtonList::Module1Button2, ButtonList::Module1Button3, ButtonList::Module1Button4,
    ButtonList::Module1Button5, ButtonList::Module1Button6, ButtonList::Module1Button7,
    ButtonList::Module1Button8, ButtonList::Module2Button2, ButtonList::Module2Button3,
    ButtonList::Module2Button4, ButtonList::Module2Button6, ButtonList::Module2Button7,
    ButtonList::Module2Button8};
inline constexpr std::size_t module1AssignmentCount = 7;

// What the hint line says with two modules; it is empty with one.
inline constexpr std::string_view twoModulesHint =
    "Button 1 and 5 module2 is default select from right and left display.";

class ButtonWindowForm {
 public:
  virtual ~ButtonWindowForm() = default;
  virtual std::vector<std::string> items(ButtonList list) const = 0;
  // The selected index, or -1 when the list has no choice.
  virtual int selectedIndex(ButtonList list) const = 0;
  // -1 leaves the list without a choice.
  virtual void select(ButtonList list, int index) = 0;
  virtual void setEnabled(ButtonList list, bool enabled) = 0;
  // The hint line under the lists (label24).
  virtual void setHint(std::string_view text) = 0;
  // A modal message box with an OK button only; returns once it is closed.
  virtual void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // The application-starting cursor over the window, or the default one.
  virtual void setBusyCursor(bool busy) = 0;
};

// Fills a window that has just been made: the module-2 lists enabled for two modules only, the
// main window's three display choices, and the lines of the file. Never shows a message: a
// missing or unreadable file leaves the lists without a choice, a read error keeps what was
// selected before it.
void loadButtonWindow(ButtonWindowForm& form, const DashboardSettings& settings,
                      const std::filesystem::path& path = buttonTableFileName);

// The file's part of loadButtonWindow, on a file already read.
void applyButtonWindowFile(ButtonWindowForm& form, const DashboardSettings& settings,
                           const SettingsFile& file);

enum class AfterSave { StayOpen, Close };

// Save: refuses while a required list has no choice, otherwise writes the chosen items' texts
// (seven lines, thirteen with two modules), pauses 500 ms under the busy cursor and confirms.
// The window closes only after a confirmed save.
AfterSave saveButtonTable(ButtonWindowForm& form, const DashboardSettings& settings,
                          Sleeper& sleeper,
                          const std::filesystem::path& path = buttonTableFileName);

}  // namespace tachyra
