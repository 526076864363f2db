// The main window offscreen: its controls and their places, the start states and restoring
// config.cfg, the handlers' rules, the web links, Connect against a stand-in board on a
// pseudo-terminal, and closing the window in every state a connection can be in, and pictures
// of the window to look at.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard_state.h"
#include "display/display_quantity.h"
#include "link/frames.h"
#ifndef _WIN32
#include "support/link/stand_in_board.h"
#include "support/platform/pty_pair.h"
#endif
#include "font_checks.h"
#include "screenshot_path.h"
#include "support/box_answerer.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

namespace tachyra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
#ifndef _WIN32
using test_support::PtyPair;
using test_support::StandInBoard;
#endif
using test_support::BoxAnswerer;
using test_support::TempFolder;
using test_support::TestBlockSystem;

#ifndef _WIN32
// For the connected tests, which need a pseudo-terminal.
long msSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}
#endif

std::string text(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text().toStdString();
  }
  return {};
}

std::vector<std::string> itemsOf(const QComboBox* list) {
  std::vector<std::string> items;
  for (int index = 0; index < list->count(); ++index) {
    items.push_back(list->itemText(index).toStdString());
  }
  return items;
}

std::vector<std::string> quantityNames() {
  return {displayQuantities.begin(), displayQuantities.end()};
}

class MainWindowTest : public ::testing::Test {
 protected:
  // As the program starts it.
  DashboardState dashboard;
  // How often the window has asked for the system's ports.
  int portListings = 0;

  std::unique_ptr<Form1> makeWindow(std::vector<std::string> ports = {"ttyUSB1", "ttyACM0",
                                                                      "ttyUSB0"}) {
    MainWindowParts parts;
    parts.listPorts = [this, ports] {
      ++portListings;
      return ports;
    };
    parts.sharedMemory = &shm;
    parts.mainSettingsPath = folder / "config.cfg";
    parts.buttonTablePath = folder / "buttons.cfg";
    parts.openUrl = [this](const QUrl& address) {
      opened.push_back(address);
      return browserWorks;
    };
    return std::make_unique<Form1>(dashboard, std::move(parts));
  }

  template <class Widget = QWidget>
  static Widget* child(const Form1& window, const char* name) {
    auto* found = window.findChild<Widget*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control named ") + name);
    return found;
  }
  static QComboBox* list(const Form1& window, const char* name) {
    return child<QComboBox>(window, name);
  }
  static std::string chosen(const Form1& window, const char* name) {
    return list(window, name)->currentText().toStdString();
  }
  static void choose(const Form1& window, const char* name, const QString& item) {
    QComboBox* box = list(window, name);
    const int index = box->findText(item);
    if (index < 0) throw std::runtime_error("no item " + item.toStdString());
    box->setCurrentIndex(index);
  }

  void writeConfig(std::initializer_list<std::string_view> lines) {
    std::string bytes;
    for (std::string_view line : lines) bytes.append(line).append("\r\n");
    test_support::writeBytes(folder / "config.cfg", bytes);
  }

  TempFolder folder;
  TestBlockSystem shm;
  std::vector<QUrl> opened;
  bool browserWorks = true;
};

// ---- Layout -------------------------------------------------------------------------------

struct Place {
  const char* name;
  int x, y;
  int width, height;  // 0: the size of its text
  const char* text;   // null: no text to check
};

const Place places[] = {
    {"menuStrip1", 0, 0, 334, 24, nullptr},
    {"pictureBox1", 13, 24, 309, 122, nullptr},
    {"label2", 12, 153, 0, 0, "Arduino COM port"},
    {"comboBox1", 124, 151, 127, 21, nullptr},
    {"button3", 257, 150, 65, 23, "Refresh"},
    {"label3", 12, 181, 0, 0, "Unity"},
    {"comboBox2", 124, 178, 198, 21, nullptr},
    {"label6", 12, 208, 0, 0, "In right display"},
    {"comboBox3", 124, 205, 198, 21, nullptr},
    {"label12", 12, 235, 0, 0, "TM1638 module"},
    {"comboBox4", 124, 232, 198, 21, nullptr},
    {"label13", 12, 262, 0, 0, "Left Display"},
    {"comboBox5", 124, 259, 198, 21, nullptr},
    {"label14", 12, 289, 0, 0, "Right Display"},
    {"comboBox6", 124, 286, 198, 21, nullptr},
    {"label4", 12, 315, 0, 0, "Shift indicator"},
    {"label7", 79, 315, 0, 0, "100%"},
    {"trackBar3", 124, 313, 198, 45, nullptr},
    {"label5", 12, 366, 0, 0, "Low Fuel"},
    {"label8", 58, 366, 0, 0, "5%"},
    {"trackBar1", 124, 364, 198, 45, nullptr},
    {"label9", 12, 395, 0, 0, "Status:"},
    {"label10", 12, 412, 310, 55, "No status"},
    {"button4", 166, 471, 156, 23, "TM1638 button configuration"},
    {"pictureBox2", 60, 470, 100, 50, nullptr},
    {"button2", 166, 497, 75, 23, "Connect"},
    {"button1", 247, 497, 75, 23, "Disconnect"},
    {"label1", 1, 511, 0, 0, "Ver: 1.3.2"},
};

TEST_F(MainWindowTest, EveryControlHasItsPlaceSizeAndText) {
  const auto window = makeWindow();
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const QWidget* control = child(*window, place.name);
    EXPECT_EQ(control->parentWidget(), window.get());
    EXPECT_EQ(control->pos(), QPoint(place.x, place.y));
    if (place.width > 0) {
      EXPECT_EQ(control->size(), QSize(place.width, place.height));
    } else {
      EXPECT_EQ(control->size(), control->sizeHint()) << "sized to its text";
    }
    if (place.text != nullptr) {
      EXPECT_EQ(text(control), place.text);
    }
  }
}

TEST_F(MainWindowTest, IsAFixedWindowWithoutMaximiseCentredOnTheScreen) {
  const auto window = makeWindow();
  EXPECT_EQ(window->windowTitle(), "Tachyra");
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->size(), QSize(334, 527));
  EXPECT_EQ(window->minimumSize(), QSize(334, 527));
  EXPECT_EQ(window->maximumSize(), QSize(334, 527));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);
}

TEST_F(MainWindowTest, TheStatusLineIsASunkenPanelThatWrapsFromTheTopAndCutsOffTheRest) {
  const auto window = makeWindow();
  auto* status = child<QLabel>(*window, "label10");
  EXPECT_EQ(status->frameShape(), QFrame::Panel);
  EXPECT_EQ(status->frameShadow(), QFrame::Sunken);
  EXPECT_FALSE(status->autoFillBackground());
  EXPECT_EQ(status->indent(), 3) << "the text's inner margin at the top";
  // The panel is drawn on all four edges: dark at the top and left, light at the bottom and
  // right, as a sunken panel is.
  const QImage drawn = status->grab().toImage();
  const QPalette& colours = status->palette();
  for (const auto& [x, y, light] : {std::tuple{0, 27, false}, std::tuple{150, 0, false},
                                    std::tuple{309, 27, true}, std::tuple{150, 54, true}}) {
    EXPECT_EQ(QColor(drawn.pixel(x, y)).name().toStdString(),
              (light ? colours.light() : colours.dark()).color().name().toStdString())
        << "edge pixel " << x << ", " << y;
  }
  EXPECT_TRUE(status->wordWrap());
  EXPECT_EQ(status->alignment(), Qt::AlignLeft | Qt::AlignTop);

  // The longest texts the status line is given show whole; a taller one keeps the line's size.
  const QRect room = status->contentsRect();
  const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
  for (const char* shown :
       {"Game is running.\nArduino connected.\nWelcome A Driver With A Long Name",
        "Can't connect to Arduino on ttyUSB0.\nttyUSB0 not available. Please refresh.",
        "Version check failed.\nYou need Arduino code version 1.3.2!"}) {
    EXPECT_LE(status->fontMetrics().boundingRect(room, flags, shown).height(), room.height())
        << shown;
  }
  child<QLabel>(*window, "label10")->setText("1\n2\n3\n4\n5\n6\n7\n8");
  EXPECT_EQ(status->size(), QSize(310, 55));
}

// ---- Start ---------------------------------------------------------------------------------

TEST_F(MainWindowTest, StartsWithoutConfigWithNothingChosen) {
  const auto window = makeWindow();

  EXPECT_EQ(itemsOf(list(*window, "comboBox1")),
            (std::vector<std::string>{"ttyACM0", "ttyUSB0", "ttyUSB1"}));
  EXPECT_EQ(itemsOf(list(*window, "comboBox2")), (std::vector<std::string>{"Imperial", "Metric"}));
  EXPECT_EQ(itemsOf(list(*window, "comboBox4")), (std::vector<std::string>{"1", "2"}));
  for (const char* name : {"comboBox3", "comboBox5", "comboBox6"}) {
    EXPECT_EQ(itemsOf(list(*window, name)), quantityNames()) << name;
  }
  for (const char* name :
       {"comboBox1", "comboBox2", "comboBox3", "comboBox4", "comboBox5", "comboBox6"}) {
    EXPECT_EQ(list(*window, name)->currentIndex(), -1) << name;
    EXPECT_FALSE(list(*window, name)->isEditable()) << name;
  }

  const auto* shift = child<QSlider>(*window, "trackBar3");
  const auto* lowFuel = child<QSlider>(*window, "trackBar1");
  for (const auto& [slider, minimum, maximum, value] :
       {std::tuple{shift, 90, 100, 100}, std::tuple{lowFuel, 1, 15, 5}}) {
    SCOPED_TRACE(slider->objectName().toStdString());
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), minimum);
    EXPECT_EQ(slider->maximum(), maximum);
    EXPECT_EQ(slider->value(), value);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 1);
  }
  EXPECT_EQ(text(child(*window, "label7")), "100%");
  EXPECT_EQ(text(child(*window, "label8")), "5%");

  EXPECT_FALSE(list(*window, "comboBox5")->isEnabled());
  EXPECT_FALSE(list(*window, "comboBox6")->isEnabled());
  EXPECT_FALSE(child(*window, "button1")->isEnabled());
  for (const char* name : {"comboBox1", "comboBox2", "comboBox3", "comboBox4", "trackBar3",
                           "trackBar1", "button2", "button3", "button4"}) {
    EXPECT_TRUE(child(*window, name)->isEnabled()) << name;
  }
  EXPECT_EQ(text(child(*window, "label10")), "No status");
  EXPECT_EQ(text(child(*window, "label1")), "Ver: 1.3.2");
  EXPECT_EQ(dashboard.choices.display, -1);
  EXPECT_EQ(dashboard.choices.ldisplay, -1);
  EXPECT_EQ(dashboard.choices.rdisplay, -1);
}

TEST_F(MainWindowTest, AnEmptyPortListFromTheSystemLeavesTheListEmpty) {
  MainWindowParts parts;
  parts.listPorts = []() -> std::vector<std::string> { throw std::runtime_error("no sysfs"); };
  parts.sharedMemory = &shm;
  parts.mainSettingsPath = folder / "config.cfg";
  const Form1 window(dashboard, std::move(parts));
  EXPECT_EQ(list(window, "comboBox1")->count(), 0);
  EXPECT_EQ(text(child(window, "label10")), "No status");
}

struct RestoreCase {
  const char* name;
  std::vector<std::string_view> lines;
  std::vector<std::string> chosen;  // the six lists' texts, "" for no choice
  bool module2Enabled;
  int shift, lowFuel;
  int display, module, ldisplay, rdisplay;
};

TEST_F(MainWindowTest, RestoresConfigAtStart) {
  const RestoreCase cases[] = {
      {"one module",
       {"ttyUSB0", "Metric", "RPM", "1", "95", "7"},
       {"ttyUSB0", "Metric", "RPM", "1", "", ""},
       false,
       95,
       7,
       10,
       0,
       -1,
       -1},
      {"two modules, matched by prefix and without regard to case",
       {"ttyACM0", "imperial", "Oil", "2", " 90", "15", "Lap", "Fuel"},
       {"ttyACM0", "Imperial", "Oil Pressure KPa", "2", "Lap", "Fuel"},
       true,
       90,
       15,
       7,
       1,
       5,
       2},
      {"damaged: the shift line is out of range",
       {"ttyUSB0", "Metric", "Gear", "2", "101", "5", "Lap", "Fuel"},
       {"ttyUSB0", "Metric", "Gear", "2", "", ""},
       true,
       100,
       5,
       -1,
       1,
       -1,
       -1},
  };
  for (const RestoreCase& restore : cases) {
    SCOPED_TRACE(restore.name);
    SetUp();
    std::string bytes;
    for (std::string_view line : restore.lines) bytes.append(line).append("\r\n");
    test_support::writeBytes(folder / "config.cfg", bytes);

    const auto window = makeWindow();
    const char* names[] = {"comboBox1", "comboBox2", "comboBox3",
                           "comboBox4", "comboBox5", "comboBox6"};
    for (std::size_t index = 0; index < 6; ++index) {
      EXPECT_EQ(chosen(*window, names[index]), restore.chosen[index]) << names[index];
    }
    EXPECT_EQ(list(*window, "comboBox5")->isEnabled(), restore.module2Enabled);
    EXPECT_EQ(list(*window, "comboBox6")->isEnabled(), restore.module2Enabled);
    EXPECT_EQ(child<QSlider>(*window, "trackBar3")->value(), restore.shift);
    EXPECT_EQ(child<QSlider>(*window, "trackBar1")->value(), restore.lowFuel);
    EXPECT_EQ(text(child(*window, "label7")), std::to_string(restore.shift) + "%");
    EXPECT_EQ(text(child(*window, "label8")), std::to_string(restore.lowFuel) + "%");
    EXPECT_EQ(dashboard.choices.display, restore.display);
    EXPECT_EQ(dashboard.choices.module, restore.module);
    EXPECT_EQ(dashboard.choices.ldisplay, restore.ldisplay);
    EXPECT_EQ(dashboard.choices.rdisplay, restore.rdisplay);
  }
}

// ---- Handlers ------------------------------------------------------------------------------

TEST_F(MainWindowTest, TheModuleCountEnablesTheModule2ListsAndTheyKeepTheirChoices) {
  const auto window = makeWindow();
  QComboBox* left = list(*window, "comboBox5");
  QComboBox* right = list(*window, "comboBox6");

  choose(*window, "comboBox4", "2");
  EXPECT_EQ(dashboard.choices.module, 1);
  EXPECT_TRUE(left->isEnabled());
  EXPECT_TRUE(right->isEnabled());
  choose(*window, "comboBox5", "Lap");
  choose(*window, "comboBox6", "Fuel");
  EXPECT_EQ(dashboard.choices.ldisplay, 5);
  EXPECT_EQ(dashboard.choices.rdisplay, 2);

  choose(*window, "comboBox4", "1");
  EXPECT_EQ(dashboard.choices.module, 0);
  EXPECT_FALSE(left->isEnabled());
  EXPECT_FALSE(right->isEnabled());
  EXPECT_EQ(left->currentText(), "Lap");
  EXPECT_EQ(right->currentText(), "Fuel");

  choose(*window, "comboBox4", "2");
  EXPECT_TRUE(left->isEnabled());
  EXPECT_EQ(left->currentText(), "Lap");
  EXPECT_EQ(right->currentText(), "Fuel");

  choose(*window, "comboBox3", "Water temp \u00b0C");
  EXPECT_EQ(dashboard.choices.display, 14);
  // The port and unit lists change no setting.
  dashboard.choices.s_port = 7;
  dashboard.choices.unit = 7;
  choose(*window, "comboBox1", "ttyUSB1");
  choose(*window, "comboBox2", "Metric");
  EXPECT_EQ(dashboard.choices.s_port, 7);
  EXPECT_EQ(dashboard.choices.unit, 7);
}

TEST_F(MainWindowTest, TheSliderLabelsAndSettingsFollowTheUsersMoves) {
  const auto window = makeWindow();
  auto* shift = child<QSlider>(*window, "trackBar3");
  auto* lowFuel = child<QSlider>(*window, "trackBar1");

  QTest::keyClick(shift, Qt::Key_Home);
  EXPECT_EQ(text(child(*window, "label7")), "90%");
  EXPECT_EQ(dashboard.choices.max_indicator, 90);
  QTest::keyClick(lowFuel, Qt::Key_End);
  EXPECT_EQ(text(child(*window, "label8")), "15%");
  EXPECT_EQ(dashboard.choices.low_fuel, 15);
  QTest::keyClick(lowFuel, Qt::Key_PageDown);
  EXPECT_EQ(lowFuel->value(), 14) << "a page is one step";
  EXPECT_EQ(text(child(*window, "label8")), "14%");
  EXPECT_EQ(child(*window, "label8")->size(), child(*window, "label8")->sizeHint());

  // Set as loading sets it, the slider runs no handler.
  window->setSliderValue(Slider::Shift, 95);
  EXPECT_EQ(shift->value(), 95);
  EXPECT_EQ(text(child(*window, "label7")), "90%");
  EXPECT_EQ(dashboard.choices.max_indicator, 90);
}

// ---- Web links -----------------------------------------------------------------------------

TEST_F(MainWindowTest, TheMenuAndTheDonationPictureOpenTheirPages) {
  const auto window = makeWindow();
  const auto open = [&](const char* item) {
    opened.clear();
    child<QMenuBar>(*window, "menuStrip1");
    auto* action = window->findChild<QAction*>(QString::fromLatin1(item));
    if (action == nullptr) throw std::runtime_error(std::string("no menu item ") + item);
    action->trigger();
    EXPECT_EQ(opened.size(), 1u) << item;
    return opened.empty() ? QUrl() : opened.back();
  };

  const QUrl documentation = open("documentationToolStripMenuItem");
  EXPECT_EQ(documentation.path(), "/velmoro/Readme.pdf");
  const QUrl update = open("updateToolStripMenuItem1");
  EXPECT_EQ(update.path(), "/velmoro/index.php");
  EXPECT_EQ(QUrlQuery(update).queryItemValue("ver"), "1.3.2");
  EXPECT_EQ(update.host(), documentation.host()) << "both on the site";
  const QUrl donation = open("donateToolStripMenuItem");
  for (const QUrl& page : {documentation, update, donation, open("supportToolStripMenuItem"),
                           open("creditToolStripMenuItem")}) {
    EXPECT_TRUE(page.isValid() && page.scheme().startsWith("http"))
        << page.toString().toStdString();
  }

  auto* picture = child<QLabel>(*window, "pictureBox2");
  EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
  opened.clear();
  QTest::mouseClick(picture, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.back(), donation);

  // The logo and the labels are not links.
  opened.clear();
  QTest::mouseClick(child(*window, "pictureBox1"), Qt::LeftButton);
  QTest::mouseClick(child(*window, "label1"), Qt::LeftButton);
  EXPECT_TRUE(opened.empty());

  const QMenu* help = child<QMenu>(*window, "helpToolStripMenuItem");
  const QMenu* info = child<QMenu>(*window, "infoToolStripMenuItem");
  EXPECT_EQ(help->title(), "Help?");
  EXPECT_EQ(info->title(), "Info");
  std::vector<std::string> texts;
  for (const QMenu* menu : {help, info}) {
    for (const QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Support", "Documentation", "Made by the Tachyra developers",
                                      "Check for update", "Donate"}));
}

TEST_F(MainWindowTest, APageThatCannotBeOpenedIsShownForCopying) {
  browserWorks = false;
  const auto window = makeWindow();
  BoxAnswerer user;
  bool selectable = false;
  user.onBox = [&](QMessageBox& box) {
    selectable = box.textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
  };
  window->findChild<QAction*>("documentationToolStripMenuItem")->trigger();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_NE(user.boxes[0].text.find(opened[0].toString().toStdString()), std::string::npos)
      << user.boxes[0].text;
  EXPECT_TRUE(selectable);
}

// ---- Connect -------------------------------------------------------------------------------

TEST_F(MainWindowTest, ConnectWithAMissingChoiceSaysWhichAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QString>> choices;
    const char* message;
  };
  const Case cases[] = {
      {"nothing chosen", {}, "Please select your Arduino COM port!"},
      {"two modules without their left display",
       {{"comboBox1", "ttyUSB0"},
        {"comboBox2", "Metric"},
        {"comboBox3", "RPM"},
        {"comboBox4", "2"},
        {"comboBox6", "Fuel"}},
       "Please select your left display on module 2!"},
  };
  for (const Case& attempt : cases) {
    SCOPED_TRACE(attempt.name);
    const auto window = makeWindow();
    for (const auto& [name, item] : attempt.choices) choose(*window, name, item);
    BoxAnswerer user;

    QTest::mouseClick(child(*window, "button2"), Qt::LeftButton);

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, attempt.message);
    EXPECT_EQ(user.boxes[0].caption, "Configuration error");
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(user.boxes[0].buttons, 1);
    EXPECT_EQ(text(child(*window, "label10")), "No status");
    EXPECT_TRUE(child(*window, "button2")->isEnabled());
    EXPECT_FALSE(child(*window, "button1")->isEnabled());
    EXPECT_TRUE(child(*window, "comboBox1")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(folder / "config.cfg"));
  }
}

// A board on a pseudo-terminal, a simulator in test memory with the race running, and the
// window's choices for one module on that board's port.
// The connected window plays against a board on a POSIX pseudo-terminal (the Windows build's
// serial port has its own tests over relayed COM ports, and the session under Wine drives the
// window through one).
#ifndef _WIN32
class MainWindowConnected : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    shm.block.setInt32(layout::gameState, 2);
    shm.block.setInt32(layout::raceState, 2);
    shm.block.setInt32(layout::numParticipants, 1);
    shm.block.setParticipant(0, "Driver", 2, 4);
    shm.block.setFloat(layout::rpm, 7512.3f);
    shm.block.setFloat(layout::maxRpm, 8000.4f);
  }

  std::unique_ptr<Form1> makeChosenWindow() {
    auto window = makeWindow({"ttyUSB0", pty.slavePath()});
    choose(*window, "comboBox1", QString::fromStdString(pty.slavePath()));
    choose(*window, "comboBox2", "Metric");
    choose(*window, "comboBox3", "RPM");
    choose(*window, "comboBox4", "1");
    return window;
  }

  // Presses Connect and waits until the worker is in its running passes.
  void connectAndRun(Form1& window) {
    QTest::mouseClick(child(window, "button2"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(child(window, "label10")) == running; }, 5000))
        << text(child(window, "label10"));
  }

  // True when the program no longer holds the port: another opening gets it.
  bool portReleased() {
    const auto probe = makeSystemSerialPort();
    try {
      probe->open(pty.slavePath());
    } catch (const PortError&) {
      return false;
    }
    probe->close();
    return true;
  }

  std::vector<std::string> framesSent() const {
    std::vector<std::string> texts;
    for (const StandInBoard::Frame& frame : board.frames()) texts.push_back(frame.text);
    return texts;
  }

  static constexpr const char* running = "Game is running.\nArduino connected.\nWelcome Driver";
  PtyPair pty;
  StandInBoard board{pty};
};

TEST_F(MainWindowConnected, ConnectRunsTheHandshakeWhileTheWindowKeepsDrawingThenDisconnects) {
  const auto window = makeChosenWindow();
  // Samples the window's thread while Connect runs: the timer only fires if its loop runs.
  int ticks = 0;
  bool sawBusyCursor = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    ++ticks;
    sawBusyCursor = sawBusyCursor || window->cursor().shape() == Qt::BusyCursor;
  });
  sampler.start(20);

  const auto pressed = Clock::now();
  QTest::mouseClick(child(*window, "button2"), Qt::LeftButton);
  EXPECT_LT(msSince(pressed), 500) << "the handshake runs on the link thread";
  // Meanwhile the window takes no input: Refresh would list the ports again.
  QTest::qWait(300);
  const int listingsBefore = portListings;
  QTest::mouseClick(child(*window, "button3"), Qt::LeftButton);
  EXPECT_EQ(portListings, listingsBefore) << "Refresh was pressed during the handshake";
  ASSERT_TRUE(QTest::qWaitFor([&] { return child(*window, "button1")->isEnabled(); }, 10000));
  const long handshakeMs = msSince(pressed);
  sampler.stop();

  EXPECT_GE(handshakeMs, 2300) << "the handshake's pauses are real";
  EXPECT_GE(ticks, 40) << "the window's thread ran its events during " << handshakeMs << " ms";
  EXPECT_TRUE(sawBusyCursor);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  const std::vector<std::string> first = framesSent();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 3),
            (std::vector<std::string>{";VER;", ";VER;", ";state1;AA;"}));
  EXPECT_EQ(test_support::readBytes(folder / "config.cfg"),
            pty.slavePath() + "\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  for (const char* name : {"button2", "button3", "button4", "comboBox1", "comboBox2", "comboBox3",
                           "comboBox4", "comboBox5", "comboBox6", "trackBar3", "trackBar1"}) {
    EXPECT_FALSE(child(*window, name)->isEnabled()) << name << " while connected";
  }
  EXPECT_TRUE(child(*window, "button1")->isEnabled());

  ASSERT_TRUE(QTest::qWaitFor([&] { return text(child(*window, "label10")) == running; }, 5000))
      << text(child(*window, "label10"));
  EXPECT_TRUE(board.waitUntil([](const std::vector<StandInBoard::Frame>& frames) {
    return frames.size() > 3 && frames.back().text.starts_with(";state1;CC7512");
  }));

  QTest::mouseClick(child(*window, "button1"), Qt::LeftButton);
  for (const char* name : {"button2", "button3", "comboBox1", "comboBox2", "comboBox3", "comboBox4",
                           "trackBar3", "trackBar1"}) {
    EXPECT_TRUE(child(*window, name)->isEnabled()) << name << " after Disconnect";
  }
  EXPECT_FALSE(child(*window, "button4")->isEnabled()) << "until the worker has ended";
  EXPECT_FALSE(child(*window, "button1")->isEnabled());

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text(child(*window, "label10")) == "Successful disconnected."; }, 5000));
  EXPECT_TRUE(child(*window, "button4")->isEnabled());
  EXPECT_FALSE(child(*window, "comboBox5")->isEnabled()) << "one module";
  EXPECT_FALSE(child(*window, "button1")->isEnabled());
  EXPECT_TRUE(portReleased());
  EXPECT_EQ(framesSent().back(), resetFrame(0));
}

TEST_F(MainWindowConnected, ClosingWhileConnectedEndsAtOnceWithoutAResetFrame) {
  const auto window = makeChosenWindow();
  window->show();
  connectAndRun(*window);

  const auto closing = Clock::now();
  EXPECT_TRUE(window->close());
  EXPECT_LT(msSince(closing), 1000);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(portReleased()) << "the worker has ended and the port is closed";

  // The board takes in what was written before the close a moment later.
  QTest::qWait(150);
  for (const std::string& frame : framesSent()) EXPECT_NE(frame, resetFrame(0));
}

TEST_F(MainWindowConnected, ClosingWhileTheWorkerWaitsForAMessageBoxDoesNotWaitForTheUser) {
  shm.mapError = 5;
  const auto window = makeChosenWindow();
  window->show();
  BoxAnswerer user(false);
  std::optional<long> closeMs;
  bool accepted = false;
  user.onBox = [&](QMessageBox&) {
    const auto closing = Clock::now();
    accepted = window->close();
    closeMs = msSince(closing);
  };

  QTest::mouseClick(child(*window, "button2"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closeMs.has_value(); }, 5000));

  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_EQ(user.boxes[0].text, "Could not open file mapping object (5).");
  EXPECT_EQ(user.boxes[0].caption, "System error");
  EXPECT_EQ(user.boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(accepted);
  EXPECT_LT(*closeMs, 1000);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the window";
  EXPECT_TRUE(portReleased());
}

TEST_F(MainWindowConnected, ClosingDuringTheHandshakeCutsItShortThenCloses) {
  board.setMode(StandInBoard::Mode::Silent);
  const auto window = makeChosenWindow();
  window->show();
  BoxAnswerer user;
  QTest::mouseClick(child(*window, "button2"), Qt::LeftButton);
  // Into the handshake's read of the version reply, which a silent board never sends.
  ASSERT_TRUE(board.waitUntil(
      [](const std::vector<StandInBoard::Frame>& frames) { return frames.size() >= 2; }));

  const auto closing = Clock::now();
  EXPECT_TRUE(window->close()) << "a close request during the handshake is taken";
  EXPECT_LT(msSince(closing), 1000) << "a silent board alone takes over 3 s";
  EXPECT_FALSE(window->isVisible());
  QTest::qWait(100);
  EXPECT_TRUE(user.boxes.empty()) << "its failure box gave up with the window";
  EXPECT_TRUE(portReleased());
}

#endif  // _WIN32

// ---- Looks ---------------------------------------------------------------------------------

TEST_F(MainWindowTest, ThePicturesHaveTheirSizesAndTransparency) {
  const auto window = makeWindow();
  const struct {
    const char* path;
    QSize size;
  } pictures[] = {{":/tachyra/logo.png", {258, 123}},
                  {":/tachyra/donate.png", {100, 50}},
                  {":/tachyra/icon.png", {32, 32}}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.path);
    const QImage image(picture.path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), picture.size);
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.depth(), 32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a transparent corner";
  }
  EXPECT_FALSE(child<QLabel>(*window, "pictureBox1")->pixmap().isNull());
  EXPECT_FALSE(child<QLabel>(*window, "pictureBox2")->pixmap().isNull());
}

TEST_F(MainWindowTest, EveryCharacterHasAGlyphAndEveryTextFitsItsPlace) {
  const auto window = makeWindow();
  std::vector<std::pair<const QWidget*, QString>> texts;
  for (const QLabel* label : window->findChildren<QLabel*>())
    texts.emplace_back(label, label->text());
  for (const QPushButton* button : window->findChildren<QPushButton*>()) {
    texts.emplace_back(button, button->text());
  }
  for (const QComboBox* box : window->findChildren<QComboBox*>()) {
    for (int index = 0; index < box->count(); ++index)
      texts.emplace_back(box, box->itemText(index));
  }
  for (const QMenu* menu : window->findChildren<QMenu*>()) {
    texts.emplace_back(menu, menu->title());
    for (const QAction* action : menu->actions()) texts.emplace_back(menu, action->text());
  }
  for (const char* status : {"Wait of version check.", "Version check successful.",
                             "Waiting for Game", "Successful disconnected."}) {
    texts.emplace_back(child(*window, "label10"), status);
  }
  for (const auto& [widget, shown] : texts) {
    const QFontMetrics metrics(widget->font());
    for (char32_t c : shown.toUcs4()) {
      EXPECT_TRUE(metrics.inFontUcs4(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                         << " of \"" << shown.toStdString() << "\"";
    }
  }

  // Every text in the window's face, at the face's own letter spacing and width, the menus'
  // drop-downs too, and on Windows the message boxes.
  for (const auto& [widget, shown] : texts) test_support::expectLayoutFont(*widget);
#ifdef _WIN32
  EXPECT_EQ(QApplication::font("QMessageBox"), window->font());
#endif

  // Each automatic label ends before the control to its right.
  const std::pair<const char*, const char*> rows[] = {
      {"label2", "comboBox1"},  {"label3", "comboBox2"},  {"label6", "comboBox3"},
      {"label12", "comboBox4"}, {"label13", "comboBox5"}, {"label14", "comboBox6"},
      {"label4", "label7"},     {"label7", "trackBar3"},  {"label5", "label8"},
      {"label8", "trackBar1"},  {"label1", "pictureBox2"}};
  for (const auto& [label, next] : rows) {
    EXPECT_LT(child(*window, label)->geometry().right(), child(*window, next)->x())
        << label << " runs into " << next;
  }
  for (const QPushButton* button : window->findChildren<QPushButton*>()) {
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + margin, button->width())
        << button->text().toStdString();
  }
  for (const QComboBox* box : window->findChildren<QComboBox*>()) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    for (const std::string& item : itemsOf(box)) {
      EXPECT_LE(box->fontMetrics().horizontalAdvance(QString::fromStdString(item)), field.width())
          << item;
    }
  }
}

// Pictures of the window in the build folder, to be looked at.
TEST_F(MainWindowTest, Screenshots) {
  const auto saveGrab = [](QWidget& widget, const char* name, QSize size) {
    const QImage picture = widget.grab().toImage();
    EXPECT_EQ(picture.size(), size * picture.devicePixelRatio()) << name;
    const QString file = test_support::screenshotPath(name);
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
  };
  {
    const auto window = makeWindow();
    window->show();
    saveGrab(*window, "main_window_start.png", {334, 527});
  }
  writeConfig({"ttyUSB0", "Metric", "RPM", "2", "96", "8", "Lap", "Water temp \u00b0C"});
  const auto window = makeWindow();
  window->show();
  child<QLabel>(*window, "label10")
      ->setText("Game is running.\nArduino connected.\nWelcome A Driver With A Long Name");
  saveGrab(*window, "main_window_two_modules_running.png", {334, 527});
  // What the session under Wine compares its status panel with, once it runs.
  child<QLabel>(*window, "label10")->setText("Game is running.\nArduino connected.\nWelcome Ana");
  saveGrab(*child<QLabel>(*window, "label10"), "status_running.png", {310, 55});
  child<QLabel>(*window, "label10")->setText("One\nTwo\nThree\nFour, which is cut off\nFive");
  saveGrab(*window, "main_window_status_cut_off.png", {334, 527});
  auto* help = child<QMenu>(*window, "infoToolStripMenuItem");
  help->popup(window->mapToGlobal(QPoint(40, 24)));
  QTest::qWait(50);
  saveGrab(*help, "main_window_info_menu.png", help->size());
  help->close();
}

}  // namespace
}  // namespace tachyra
