// The button configuration window: one list per assignable module button. The widgets only
// bind; what is loaded, checked and written is in button_window_rules.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "settings/button_table.h"
#include "settings/button_window_rules.h"

class QComboBox;
class QLabel;

namespace tachyra {

class Sleeper;

// Shows a modal message box over `parent` with an OK button only, and returns once it is
// closed. Tests put their own in its place to answer the boxes.
using MessageShower = std::function<void(QWidget& parent, std::string_view text,
                                         std::string_view caption, MessageIcon icon)>;

// The shower of the real window: a QMessageBox.
void showMessageBox(QWidget& parent, std::string_view text, std::string_view caption,
                    MessageIcon icon);

class Form2 : public QDialog, private ButtonWindowForm {
  Q_OBJECT
 public:
  // `settings` are the main window's choices, which the window shows and which tell it the
  // module count.
  explicit Form2(const DashboardSettings& settings, QWidget* parent = nullptr,
                 std::filesystem::path buttonTablePath = buttonTableFileName);
  Form2(const DashboardSettings& settings, QWidget* parent, std::filesystem::path buttonTablePath,
        MessageShower messageShower, Sleeper& sleeper);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Form2_Load();
  void button1_Click();

  std::vector<std::string> items(ButtonList list) const override;
  int selectedIndex(ButtonList list) const override;
  void select(ButtonList list, int index) override;
  void setEnabled(ButtonList list, bool enabled) override;
  void setHint(std::string_view text) override;
  void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  void setBusyCursor(bool busy) override;

  QComboBox* list(ButtonList which) const { return lists_[static_cast<std::size_t>(which)]; }
  void fitFont();
  bool textsFit() const;

  const DashboardSettings& settings_;
  std::filesystem::path buttonTablePath_;
  MessageShower messageShower_;
  Sleeper& sleeper_;
  std::array<QComboBox*, buttonListCount> lists_{};
  // Each label with the widest text it shows; label24 shows the hint or nothing.
  std::vector<std::pair<QLabel*, QString>> texts_;
  QLabel* label24 = nullptr;
  bool centred_ = false;
};

}  // namespace tachyra
