#include "ui/button_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "display/display_quantity.h"
#include "platform/sleeper.h"
#include "ui/font_fitting.h"
#include "ui/qt_text.h"

namespace tachyra {
namespace {

// Where each list stands, with the label naming its button on the left of it.
struct ListPlace {
  ButtonList list;
  const char* name;
  int x, y;
  const char* labelName;
  const char* labelText;
  int labelX, labelY;
};
constexpr ListPlace listPlaces[] = {
    {ButtonList::Module1Button1, "comboBox16", 67, 31, "label22", "Button 1", 14, 34},
    {ButtonList::Module1Button2, "comboBox1", 67, 58, "label1", "Button 2", 14, 61},
    {ButtonList::Module1Button3, "comboBox2", 67, 85, "label2", "Button 3", 14, 88},
    {ButtonList::Module1Button4, "comboBox3", 67, 112, "label3", "Button 4", 14, 115},
    {ButtonList::Module1Button5, "comboBox4", 67, 139, "label4", "Button 5", 14, 142},
    {ButtonList::Module1Button6, "comboBox5", 67, 166, "label5", "Button 6", 14, 169},
    {ButtonList::Module1Button7, "comboBox6", 67, 192, "label6", "Button 7", 14, 195},
    {ButtonList::Module1Button8, "comboBox7", 67, 219, "label7", "Button 8", 14, 222},
    {ButtonList::Module2Button1, "comboBox15", 271, 34, "label19", "Button 1", 218, 37},
    {ButtonList::Module2Button2, "comboBox14", 271, 58, "label18", "Button 2", 218, 61},
    {ButtonList::Module2Button3, "comboBox13", 271, 85, "label17", "Button 3", 218, 88},
    {ButtonList::Module2Button4, "comboBox12", 271, 112, "label16", "Button 4", 218, 115},
    {ButtonList::Module2Button5, "comboBox11", 271, 168, "label15", "Button 5", 218, 171},
    {ButtonList::Module2Button6, "comboBox10", 271, 195, "label14", "Button 6", 218, 198},
    {ButtonList::Module2Button7, "comboBox9", 271, 221, "label13", "Button 7", 218, 224},
    {ButtonList::Module2Button8, "comboBox8", 271, 248, "label12", "Button 8", 218, 251},
};
constexpr int listWidth = 121, listHeight = 21;

// Labels that size themselves to their text.
struct TextPlace {
  const char* name;
  const char* text;
  int x, y;
};
constexpr TextPlace textPlaces[] = {
    {"label9", "Module 1:", 13, 9},
    {"label10", "Module 2:", 218, 9},
    {"label20", "For right Display", 218, 147},
    {"label23", "Button 1 module1 is default select from right display.", 3, 285},
};

// The sunken lines that part the columns and groups.
struct LinePlace {
  const char* name;
  int x, y, width, height;
};
constexpr LinePlace linePlaces[] = {
    {"label8", 205, 3, 2, 280},
    {"label21", 206, 140, 190, 2},
    {"label11", 206, 281, 190, 2},
};

constexpr bool isInformative(ButtonList list) {
  return list == ButtonList::Module1Button1 || list == ButtonList::Module2Button1 ||
         list == ButtonList::Module2Button5;
}

QLabel* addTextLabel(QWidget* window, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, window);
  label->setObjectName(name);
  label->move(x, y);
  return label;
}

}  // namespace

void showMessageBox(QWidget& parent, std::string_view text, std::string_view caption,
                    MessageIcon icon) {
  QMessageBox box(messageBoxIcon(icon), toQString(caption), toQString(text), QMessageBox::Ok,
                  &parent);
  box.exec();
}

Form2::Form2(const DashboardSettings& settings, QWidget* parent,
             std::filesystem::path buttonTablePath)
    : Form2(settings, parent, std::move(buttonTablePath), showMessageBox, systemSleeper()) {}

Form2::Form2(const DashboardSettings& settings, QWidget* parent,
             std::filesystem::path buttonTablePath, MessageShower messageShower, Sleeper& sleeper)
    : QDialog(parent),
      settings_(settings),
      buttonTablePath_(std::move(buttonTablePath)),
      messageShower_(std::move(messageShower)),
      sleeper_(sleeper) {
  setWindowTitle("Button configuration");
  if (!QApplication::windowIcon().isNull()) setWindowIcon(QApplication::windowIcon());
  // A dialog with a title and a close box only; with a parent it has no taskbar button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(404, 322);
  setSizeGripEnabled(false);

  QStringList quantities;
  for (std::string_view name : displayQuantities) quantities << toQString(name);

  for (const TextPlace& place : textPlaces) {
    texts_.emplace_back(addTextLabel(this, place.name, place.text, place.x, place.y), place.text);
  }
  for (const LinePlace& place : linePlaces) {
    auto* line = new QLabel(this);
    line->setObjectName(place.name);
    line->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    line->setGeometry(place.x, place.y, place.width, place.height);
  }
  for (const ListPlace& place : listPlaces) {
    texts_.emplace_back(
        addTextLabel(this, place.labelName, place.labelText, place.labelX, place.labelY),
        place.labelText);
    auto* combo = new QComboBox(this);
    combo->setObjectName(place.name);
    combo->setEditable(false);
    combo->addItems(quantities);
    combo->setCurrentIndex(-1);
    combo->setGeometry(place.x, place.y, listWidth, listHeight);
    // The first list of each group only shows the main window's choice.
    if (isInformative(place.list)) combo->setEnabled(false);
    lists_[static_cast<std::size_t>(place.list)] = combo;
  }
  label24 = addTextLabel(this, "label24", QString(), 3, 300);
  texts_.emplace_back(label24, toQString(twoModulesHint));

  auto* button1 = new QPushButton("Save", this);
  button1->setObjectName("button1");
  button1->setGeometry(324, 290, 75, 23);
  connect(button1, &QPushButton::clicked, this, &Form2::button1_Click);

  fitFont();
  Form2_Load();
}

// Qt centres a dialog before its window has a frame, by a frame it guesses from the other open
// windows; under Wine that guess stood it 11 pixels left of and 18 above the main window's
// centre. When it is first shown its window exists and the system has told Qt the real frame:
// the whole window, frame included, is centred over the whole main window then.
void Form2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QWidget* owner = parentWidget();
  if (centred_ || owner == nullptr) return;
  centred_ = true;
  QRect frame = frameGeometry();
  frame.moveCenter(owner->window()->frameGeometry().center());
  move(frame.topLeft());
}

void Form2::Form2_Load() {
  loadButtonWindow(*this, settings_, buttonTablePath_);
}

// The window is laid out in pixels for the main window's font, and the long hint line would run
// under the Save button in most faces: the face is taken at the largest size at which every text
// ends before its neighbour and every item fits its list (font_fitting.h).
void Form2::fitFont() {
  setFont(fittedFont(font(), layoutFamilies(font()), [this](const QFont& candidate) {
    setFont(candidate);
    return textsFit();
  }));
  for (const auto& [label, text] : texts_) label->adjustSize();
}

bool Form2::textsFit() const {
  // Each label as wide as the widest text it shows, every other control as placed.
  std::vector<std::pair<const QWidget*, QRect>> areas;
  for (const auto& [label, text] : texts_) {
    areas.emplace_back(label, QRect(label->pos(), label->fontMetrics().size(0, text)));
  }
  for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const bool isText = std::any_of(texts_.begin(), texts_.end(),
                                    [&](const auto& entry) { return entry.first == control; });
    if (!isText) areas.emplace_back(control, control->geometry());
  }
  for (std::size_t k = 0; k < texts_.size(); ++k) {
    for (const auto& [control, area] : areas) {
      if (control != areas[k].first && areas[k].second.intersects(area)) return false;
    }
  }

  for (const QComboBox* combo : lists_) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(QPoint(), combo->size());
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    for (int k = 0; k < combo->count(); ++k) {
      // The style leaves a pixel either side of the text.
      if (combo->fontMetrics().horizontalAdvance(combo->itemText(k)) > field.width() - 2) {
        return false;
      }
    }
  }
  return true;
}

void Form2::button1_Click() {
  if (saveButtonTable(*this, settings_, sleeper_, buttonTablePath_) == AfterSave::Close) accept();
}

std::vector<std::string> Form2::items(ButtonList which) const {
  const QComboBox* combo = list(which);
  std::vector<std::string> texts;
  for (int k = 0; k < combo->count(); ++k) texts.push_back(combo->itemText(k).toStdString());
  return texts;
}

int Form2::selectedIndex(ButtonList which) const {
  return list(which)->currentIndex();
}

void Form2::select(ButtonList which, int index) {
  list(which)->setCurrentIndex(index);
}

void Form2::setEnabled(ButtonList which, bool enabled) {
  list(which)->setEnabled(enabled);
}

void Form2::setHint(std::string_view text) {
  label24->setText(toQString(text));
  label24->adjustSize();
}

void Form2::showMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  messageShower_(*this, text, caption, icon);
}

void Form2::setBusyCursor(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

}  // namespace tachyra
