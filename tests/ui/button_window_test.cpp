#include "ui/button_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_quantity.h"
#include "font_checks.h"
#include "screenshot_path.h"
#include "settings/dashboard_settings.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_sleeper.h"

namespace tachyra {
namespace {

using test_support::Message;
using test_support::readBytes;
using test_support::writeBytes;

std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) bytes.append(line).append("\r\n");
  return bytes;
}

const std::string thirteenLines = crlfLines(
    {"Lap", "Position", "Current Time", "Last Time", "Best Time", "Fuel", "RPM", "Best Time",
     "Current Time", "Fuel", "Last Time", "Split time a head", "Split time behind"});

const char* const hint = "Button 1 and 5 module2 is default select from right and left display.";

class ButtonWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.module = 1;
    settings.display = 10;   // RPM
    settings.ldisplay = 4;   // Gear
    settings.rdisplay = 14;  // Water temp °C
  }

  // The main window's choices the window shows.
  DashboardSettings settings;

  std::filesystem::path path() const { return folder / "buttons.cfg"; }

  // A window whose message boxes are answered at once and written down.
  std::unique_ptr<Form2> makeWindow(QWidget* parent = nullptr) {
    auto window = std::make_unique<Form2>(
        settings, parent, path(),
        [this](QWidget&, std::string_view text, std::string_view caption, MessageIcon icon) {
          messages.push_back({std::string(text), std::string(caption), icon});
        },
        sleeper);
    // Writes down the cursor the window shows while the save pauses.
    sleeper.onSleep = [this, watched = window.get()](int) {
      busyDuringSleep.push_back(watched->cursor().shape() == Qt::BusyCursor);
    };
    return window;
  }

  static QComboBox* list(const QWidget& window, const char* name) {
    auto* combo = window.findChild<QComboBox*>(name);
    if (!combo) ADD_FAILURE() << "no list " << name;
    return combo;
  }
  static QPushButton* saveButton(const QWidget& window) {
    return window.findChild<QPushButton*>("button1");
  }

  test_support::TempFolder folder;
  test_support::VirtualSleeper sleeper;
  std::vector<bool> busyDuringSleep;
  std::vector<Message> messages;
};

// In window order: module 1's Button 1 to 8, then module 2's.
const char* const listNames[] = {"comboBox16", "comboBox1",  "comboBox2",  "comboBox3",
                                 "comboBox4",  "comboBox5",  "comboBox6",  "comboBox7",
                                 "comboBox15", "comboBox14", "comboBox13", "comboBox12",
                                 "comboBox11", "comboBox10", "comboBox9",  "comboBox8"};
const char* const informativeLists[] = {"comboBox16", "comboBox15", "comboBox11"};
const char* const module1Lists[] = {"comboBox1", "comboBox2", "comboBox3", "comboBox4",
                                    "comboBox5", "comboBox6", "comboBox7"};
const char* const module2Lists[] = {"comboBox14", "comboBox13", "comboBox12",
                                    "comboBox10", "comboBox9",  "comboBox8"};

// ---- Layout ----------------------------------------------------------------------------------

enum class Kind { Text, Line, List, Button };
constexpr int automatic = -1;

struct Control {
  const char* name;
  Kind kind;
  int x, y, width, height;
  const char* text;
};

const Control controls[] = {
    {"label9", Kind::Text, 13, 9, automatic, automatic, "Module 1:"},
    {"label10", Kind::Text, 218, 9, automatic, automatic, "Module 2:"},
    {"label22", Kind::Text, 14, 34, automatic, automatic, "Button 1"},
    {"label1", Kind::Text, 14, 61, automatic, automatic, "Button 2"},
    {"label2", Kind::Text, 14, 88, automatic, automatic, "Button 3"},
    {"label3", Kind::Text, 14, 115, automatic, automatic, "Button 4"},
    {"label4", Kind::Text, 14, 142, automatic, automatic, "Button 5"},
    {"label5", Kind::Text, 14, 169, automatic, automatic, "Button 6"},
    {"label6", Kind::Text, 14, 195, automatic, automatic, "Button 7"},
    {"label7", Kind::Text, 14, 222, automatic, automatic, "Button 8"},
    {"label19", Kind::Text, 218, 37, automatic, automatic, "Button 1"},
    {"label18", Kind::Text, 218, 61, automatic, automatic, "Button 2"},
    {"label17", Kind::Text, 218, 88, automatic, automatic, "Button 3"},
    {"label16", Kind::Text, 218, 115, automatic, automatic, "Button 4"},
    {"label15", Kind::Text, 218, 171, automatic, automatic, "Button 5"},
    {"label14", Kind::Text, 218, 198, automatic, automatic, "Button 6"},
    {"label13", Kind::Text, 218, 224, automatic, automatic, "Button 7"},
    {"label12", Kind::Text, 218, 251, automatic, automatic, "Button 8"},
    {"label20", Kind::Text, 218, 147, automatic, automatic, "For right Display"},
    {"label23", Kind::Text, 3, 285, automatic, automatic,
     "Button 1 module1 is default select from right display."},
    {"label24", Kind::Text, 3, 300, automatic, automatic, hint},
    {"label8", Kind::Line, 205, 3, 2, 280, ""},
    {"label21", Kind::Line, 206, 140, 190, 2, ""},
    {"label11", Kind::Line, 206, 281, 190, 2, ""},
    {"comboBox16", Kind::List, 67, 31, 121, 21, ""},
    {"comboBox1", Kind::List, 67, 58, 121, 21, ""},
    {"comboBox2", Kind::List, 67, 85, 121, 21, ""},
    {"comboBox3", Kind::List, 67, 112, 121, 21, ""},
    {"comboBox4", Kind::List, 67, 139, 121, 21, ""},
    {"comboBox5", Kind::List, 67, 166, 121, 21, ""},
    {"comboBox6", Kind::List, 67, 192, 121, 21, ""},
    {"comboBox7", Kind::List, 67, 219, 121, 21, ""},
    {"comboBox15", Kind::List, 271, 34, 121, 21, ""},
    {"comboBox14", Kind::List, 271, 58, 121, 21, ""},
    {"comboBox13", Kind::List, 271, 85, 121, 21, ""},
    {"comboBox12", Kind::List, 271, 112, 121, 21, ""},
    {"comboBox11", Kind::List, 271, 168, 121, 21, ""},
    {"comboBox10", Kind::List, 271, 195, 121, 21, ""},
    {"comboBox9", Kind::List, 271, 221, 121, 21, ""},
    {"comboBox8", Kind::List, 271, 248, 121, 21, ""},
    {"button1", Kind::Button, 324, 290, 75, 23, "Save"},
};

QStringList quantityNames() {
  QStringList names;
  for (std::string_view name : displayQuantities) {
    names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  }
  return names;
}

QStringList itemsOf(const QComboBox& combo) {
  QStringList texts;
  for (int k = 0; k < combo.count(); ++k) texts << combo.itemText(k);
  return texts;
}

// With two modules, so the hint line shows its text.
TEST_F(ButtonWindowTest, EveryControlHasItsPlaceSizeAndText) {
  const auto window = makeWindow();
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    const auto* widget = window->findChild<QWidget*>(c.name, Qt::FindDirectChildrenOnly);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->pos(), QPoint(c.x, c.y));
    if (c.width == automatic) {
      EXPECT_EQ(widget->size(), widget->sizeHint()) << "sizes itself to its text";
    } else {
      EXPECT_EQ(widget->size(), QSize(c.width, c.height));
    }
    switch (c.kind) {
      case Kind::Text:
      case Kind::Line: {
        const auto* label = qobject_cast<const QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->frameShadow() == QFrame::Sunken, c.kind == Kind::Line);
        break;
      }
      case Kind::List: {
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable()) << "accepts only its own items";
        EXPECT_EQ(itemsOf(*combo), quantityNames());
        break;
      }
      case Kind::Button: {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        break;
      }
    }
  }
  // Nothing else stands in the window.
  EXPECT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
            static_cast<qsizetype>(std::size(controls)));
}

TEST_F(ButtonWindowTest, IsAFixedDialogCentredOverTheMainWindow) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  const QIcon programIcon(red);
  QApplication::setWindowIcon(programIcon);
  // Away from the screen's centre, so that a dialog centred on the screen shows.
  QWidget mainWindow;
  mainWindow.setGeometry(20, 30, 600, 440);
  mainWindow.show();
  const auto window = makeWindow(&mainWindow);
  window->show();
  // The window keeps the program's icon of its own, not by looking it up each time.
  QApplication::setWindowIcon(QIcon());

  EXPECT_EQ(window->windowTitle(), "Button configuration");
  EXPECT_EQ(window->windowIcon().cacheKey(), programIcon.cacheKey());
  EXPECT_EQ(window->size(), QSize(404, 322));
  EXPECT_EQ(window->minimumSize(), QSize(404, 322));
  EXPECT_EQ(window->maximumSize(), QSize(404, 322));
  EXPECT_FALSE(window->isSizeGripEnabled());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // A window that belongs to the main window gets no taskbar button of its own.
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->transientParent(), mainWindow.windowHandle());
  // Centred by the frames the system gives both windows (offscreen exact ones; under Wine on a
  // display without a window manager a title bar and no side border).
  const QPoint allowance(1, 1);
  const QPoint offCentre = window->frameGeometry().center() - mainWindow.frameGeometry().center();
  EXPECT_LE(std::abs(offCentre.x()), allowance.x()) << offCentre.x() << ", " << offCentre.y();
  EXPECT_LE(std::abs(offCentre.y()), allowance.y()) << offCentre.x() << ", " << offCentre.y();
}

// ---- Start states and loading ------------------------------------------------------------------

TEST_F(ButtonWindowTest, EnablesTheModule2ListsForTwoModulesOnly) {
  const struct {
    std::int32_t module;
    bool module2Enabled;
    const char* hintText;
  } cases[] = {{0, false, ""}, {1, true, hint}, {-1, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    settings.module = c.module;
    const auto window = makeWindow();
    for (const char* name : informativeLists) EXPECT_FALSE(list(*window, name)->isEnabled());
    for (const char* name : module1Lists) EXPECT_TRUE(list(*window, name)->isEnabled());
    for (const char* name : module2Lists) {
      EXPECT_EQ(list(*window, name)->isEnabled(), c.module2Enabled) << name;
    }
    EXPECT_EQ(window->findChild<QLabel*>("label24")->text(), QString::fromUtf8(c.hintText));
  }
}

TEST_F(ButtonWindowTest, ShowsTheFileAndTheMainWindowsChoices) {
  writeBytes(path(), crlfLines({"lap", "POSITION", "Oil", "Last Time", "Best Time", "Fuel", "RPM ",
                                "water t", "Current Time", "Fuel", "Last Time", "Split time a head",
                                "Split time behind"}));
  const auto window = makeWindow();
  const char* const shown[] = {"RPM",
                               "Lap",
                               "Position",
                               "Oil Pressure KPa",
                               "Last Time",
                               "Best Time",
                               "Fuel",
                               "",
                               "Gear",
                               "Water temp °C",
                               "Current Time",
                               "Fuel",
                               "Water temp °C",
                               "Last Time",
                               "Split time a head",
                               "Split time behind"};
  for (std::size_t k = 0; k < std::size(listNames); ++k) {
    EXPECT_EQ(list(*window, listNames[k])->currentText(), QString::fromUtf8(shown[k]))
        << listNames[k];
  }
  EXPECT_EQ(list(*window, "comboBox7")->currentIndex(), -1);
  EXPECT_TRUE(messages.empty());
}

// ---- Saving ----------------------------------------------------------------------------------

TEST_F(ButtonWindowTest, SaveThroughTheButtonWritesPausesConfirmsAndCloses) {
  writeBytes(path(), thirteenLines);
  const auto window = makeWindow();
  window->show();
  list(*window, "comboBox8")->setCurrentIndex(4);  // Gear for module-2 Button 8

  QTest::mouseClick(saveButton(*window), Qt::LeftButton);

  EXPECT_EQ(readBytes(path()), crlfLines({"Lap", "Position", "Current Time", "Last Time",
                                          "Best Time", "Fuel", "RPM", "Best Time", "Current Time",
                                          "Fuel", "Last Time", "Split time a head", "Gear"}));
  EXPECT_EQ(sleeper.sleeps(), std::vector<int>{500});
  EXPECT_EQ(busyDuringSleep, std::vector<bool>{true});
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << "the default cursor is back";
  EXPECT_EQ(messages, (std::vector<Message>{{"Config successful saved.", "Successful saved",
                                             MessageIcon::Information}}));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(ButtonWindowTest, SaveRefusesAndStaysOpenWhileAListHasNoChoice) {
  writeBytes(path(), thirteenLines);
  const auto window = makeWindow();
  window->show();
  list(*window, "comboBox12")->setCurrentIndex(-1);

  QTest::mouseClick(saveButton(*window), Qt::LeftButton);

  EXPECT_EQ(messages,
            (std::vector<Message>{{"Please setup all buttons.", "Error", MessageIcon::Warning}}));
  EXPECT_EQ(readBytes(path()), thirteenLines);
  EXPECT_TRUE(sleeper.sleeps().empty());
  EXPECT_TRUE(window->isVisible());
}

// The window as the main window makes it: real message boxes and a real half-second pause.
TEST_F(ButtonWindowTest, TheProgramsWindowShowsRealMessageBoxes) {
  struct Seen {
    QString text, title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  std::vector<Seen> seen;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons()});
      box->button(QMessageBox::Ok)->click();
    }
  });
  answerer.start(10);

  Form2 window(settings, nullptr, path());
  window.show();
  QTest::mouseClick(saveButton(window), Qt::LeftButton);  // nothing chosen yet
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Please setup all buttons.");
  EXPECT_EQ(seen[0].title, "Error");
  EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
  EXPECT_EQ(seen[0].buttons, QMessageBox::Ok);

  for (const char* name :
       {"comboBox1", "comboBox2", "comboBox3", "comboBox4", "comboBox5", "comboBox6", "comboBox7",
        "comboBox14", "comboBox13", "comboBox12", "comboBox10", "comboBox9", "comboBox8"}) {
    list(window, name)->setCurrentIndex(0);
  }
  const auto start = std::chrono::steady_clock::now();
  QTest::mouseClick(saveButton(window), Qt::LeftButton);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "Config successful saved.");
  EXPECT_EQ(seen[1].title, "Successful saved");
  EXPECT_EQ(seen[1].icon, QMessageBox::Information);
  EXPECT_EQ(seen[1].buttons, QMessageBox::Ok);
  EXPECT_FALSE(window.isVisible());
  std::string bestTimeEverywhere;
  for (int line = 0; line < 13; ++line) bestTimeEverywhere += "Best Time\r\n";
  EXPECT_EQ(readBytes(path()), bestTimeEverywhere);
}

TEST_F(ButtonWindowTest, AFailedSaveSaysSoAndStaysOpen) {
  writeBytes(path(), thirteenLines);
  auto window = makeWindow();
  window->show();
  std::filesystem::remove(path());
  std::filesystem::create_directory(path());  // a folder where the file should be

  QTest::mouseClick(saveButton(*window), Qt::LeftButton);

  EXPECT_EQ(messages,
            (std::vector<Message>{{"Can't save config.", "Error", MessageIcon::Warning}}));
  EXPECT_TRUE(std::filesystem::is_directory(path()));
  EXPECT_TRUE(window->isVisible());
}

// ---- How it looks ----------------------------------------------------------------------------

// Every text of the window, as drawn, with the widget that draws it.
std::vector<std::pair<const QWidget*, QString>> textsOf(const QWidget& window) {
  std::vector<std::pair<const QWidget*, QString>> texts = {{&window, window.windowTitle()}};
  for (const auto* label : window.findChildren<QLabel*>()) texts.emplace_back(label, label->text());
  for (const auto* button : window.findChildren<QPushButton*>()) {
    texts.emplace_back(button, button->text());
  }
  for (const auto* combo : window.findChildren<QComboBox*>()) {
    for (const QString& item : itemsOf(*combo)) texts.emplace_back(combo, item);
  }
  return texts;
}

TEST_F(ButtonWindowTest, EveryCharacterHasAGlyphAndEveryTextFitsItsPlace) {
  const auto window = makeWindow();
  for (const auto& [widget, text] : textsOf(*window)) {
    const QFontMetrics metrics(widget->font());
    for (char32_t c : text.toUcs4()) {
      EXPECT_TRUE(metrics.inFontUcs4(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                         << " of \"" << text.toStdString() << "\"";
    }
  }

  for (const auto& [widget, text] : textsOf(*window)) test_support::expectLayoutFont(*widget);

  // The two long lines at the foot end before the Save button.
  const QRect save = saveButton(*window)->geometry();
  for (const char* name : {"label23", "label24"}) {
    const auto* label = window->findChild<QLabel*>(name);
    EXPECT_LT(label->geometry().right(), save.left()) << name;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
  }
  // The widest item shows whole in a list.
  QComboBox* combo = list(*window, "comboBox1");
  QStyleOptionComboBox option;
  option.initFrom(combo);
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, combo);
  EXPECT_LE(combo->fontMetrics().horizontalAdvance("Water Pressure KPa"), field.width() - 2);
}

// Pictures of both start states in the build folder, to be looked at.
TEST_F(ButtonWindowTest, Screenshots) {
  writeBytes(path(), thirteenLines);
  for (const std::int32_t module : {0, 1}) {
    settings.module = module;
    const auto window = makeWindow();
    const QImage picture = window->grab().toImage();
    EXPECT_EQ(picture.size(), QSize(404, 322) * picture.devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3) {
      for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8) << "something is drawn";
    const QString file = test_support::screenshotPath(module == 1 ? "button_window_two_modules.png"
                                                                  : "button_window_one_module.png");
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace tachyra
