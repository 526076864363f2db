// The program's main window: the port, unit, display and module choices, the two thresholds,
// Connect and Disconnect, the status line, the button configuration window and the help menu.
// Its handlers bind the controls to the core: the settings form rules, loadMainSettings and the
// Connection, each handler one call.
#pragma once

#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/connection.h"
#include "app/dashboard_state.h"
#include "app/main_window_form.h"
#include "platform/serial_port.h"
#include "platform/shared_memory_system.h"
#include "platform/virtual_ports.h"
#include "settings/button_table.h"
#include "settings/main_settings.h"
#include "ui/qt_window_seam.h"
#include "ui/web_links.h"

class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;

namespace tachyra {

// What the window works with; the defaults are the real ones, tests put their own in.
struct MainWindowParts {
  std::function<std::unique_ptr<SerialPort>()> makePort = makeSystemSerialPort;
  std::function<std::vector<std::string>()> listPorts = listAllPorts;
  SharedMemorySystem* sharedMemory = &systemSharedMemory();
  std::filesystem::path mainSettingsPath = mainSettingsFileName;
  std::filesystem::path buttonTablePath = buttonTableFileName;
  // Opens a web address with the system's handler; false when it could not.
  std::function<bool(const QUrl&)> openUrl = openWithSystemHandler;
};

class Form1 final : public QWidget, public MainWindowForm {
  Q_OBJECT

 public:
  // `dashboard` is the program's state, which outlives the window.
  explicit Form1(DashboardState& dashboard, MainWindowParts parts = {}, QWidget* parent = nullptr);
  ~Form1() override;

  // MainWindowForm, on the window's thread.
  std::vector<std::string> items(ChoiceList list) const override;
  int selectedIndex(ChoiceList list) const override;
  void select(ChoiceList list, int index) override;
  void setEnabled(ChoiceList list, bool enabled) override;
  int sliderValue(Slider slider) const override;
  void setSliderValue(Slider slider, int value) override;
  void setSliderLabel(Slider slider, std::string_view text) override;
  void setControlEnabled(Control control, bool enabled) override;
  void setPortItems(std::vector<std::string> names) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void buildMenu();
  void fitFontToLayout();
  void connectHandlers();
  void Form1_Load();

  void comboBox3_SelectedIndexChanged(int index);
  void comboBox4_SelectedIndexChanged(int index);
  void comboBox5_SelectedIndexChanged(int index);
  void comboBox6_SelectedIndexChanged(int index);
  void trackBar3_Scroll(int value);
  void trackBar1_Scroll(int value);
  void button2_Click();
  void button1_Click();
  void button3_Click();
  void button4_Click();
  void pictureBox2_Click();
  void openPage(const QUrl& address);

  // While the handshake runs the window takes no input but keeps drawing; a close request
  // still comes through and cuts the handshake short.
  void blockInputDuringHandshake(bool blocked);
  bool isInputForThisWindow(QObject* watched, QEvent* event) const;

  // Ends the connection for good: message boxes give up, pauses are cut short, the worker is
  // stopped and joined, the port closed.
  void closeDown();

  QComboBox* list(ChoiceList which) const;
  QSlider* slider(Slider which) const;
  QLabel* sliderLabel(Slider which) const;
  QWidget* control(Control which) const;

  DashboardState& dashboard_;
  MainWindowParts parts_;

  QMenuBar* menuStrip1 = nullptr;
  QMenu* helpToolStripMenuItem = nullptr;
  QMenu* infoToolStripMenuItem = nullptr;
  QLabel* pictureBox1 = nullptr;
  QLabel* label2 = nullptr;
  QComboBox* comboBox1 = nullptr;
  QPushButton* button3 = nullptr;
  QLabel* label3 = nullptr;
  QComboBox* comboBox2 = nullptr;
  QLabel* label6 = nullptr;
  QComboBox* comboBox3 = nullptr;
  QLabel* label12 = nullptr;
  QComboBox* comboBox4 = nullptr;
  QLabel* label13 = nullptr;
  QComboBox* comboBox5 = nullptr;
  QLabel* label14 = nullptr;
  QComboBox* comboBox6 = nullptr;
  QLabel* label4 = nullptr;
  QLabel* label7 = nullptr;
  QSlider* trackBar3 = nullptr;
  QLabel* label5 = nullptr;
  QLabel* label8 = nullptr;
  QSlider* trackBar1 = nullptr;
  QLabel* label9 = nullptr;
  QLabel* label10 = nullptr;
  QPushButton* button4 = nullptr;
  QLabel* pictureBox2 = nullptr;
  QPushButton* button2 = nullptr;
  QPushButton* button1 = nullptr;
  QLabel* label1 = nullptr;

  std::unique_ptr<SerialPort> serialPort1;
  // Woken when the window closes.
  WakeableSleeper sleeper_;
  QtWindow window_;
  Connection connection_;

  bool inputBlocked_ = false;
  bool closedDown_ = false;
};

}  // namespace tachyra
