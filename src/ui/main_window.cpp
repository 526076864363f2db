#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "display/display_quantity.h"
#include "settings/settings_file.h"
#include "ui/button_window.h"
#include "ui/font_fitting.h"
#include "ui/qt_text.h"
#include "version.h"

// The pictures are compiled into the GUI library; a static library needs them registered.
static void registerArt() {
  Q_INIT_RESOURCE(tachyra_art);
}

namespace tachyra {
namespace {

// The window's client area: the layout below is in pixels at 96 dpi, which Qt's high-dpi
// scaling turns into device pixels.
constexpr int clientWidth = 334;
constexpr int clientHeight = 527;

template <class Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(x, y, width, height);
  return widget;
}

// A label that takes the size of its text, as the layout's automatic labels do.
QLabel* placeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

QComboBox* placeList(QWidget* parent, const char* name, int x, int y, int width,
                     const QStringList& items) {
  auto* list = place(new QComboBox(parent), name, x, y, width, 21);
  list->setEditable(false);
  list->addItems(items);
  // A list starts without a choice; a combo box would take its first item.
  list->setCurrentIndex(-1);
  return list;
}

QSlider* placeSlider(QWidget* parent, const char* name, int y, SliderRange range) {
  auto* slider = place(new QSlider(Qt::Horizontal, parent), name, 124, y, 198, 45);
  slider->setRange(range.minimum, range.maximum);
  slider->setValue(range.start);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(1);
  return slider;
}

QPushButton* placeButton(QWidget* parent, const char* name, int x, int y, int width,
                         const QString& text) {
  auto* button = place(new QPushButton(text, parent), name, x, y, width, 23);
  button->setAutoDefault(false);
  return button;
}

QStringList quantityItems() {
  QStringList items;
  for (std::string_view name : displayQuantities) items << toQString(name);
  return items;
}

}  // namespace

Form1::Form1(DashboardState& dashboard, MainWindowParts parts, QWidget* parent)
    : QWidget(parent),
      dashboard_(dashboard),
      parts_(std::move(parts)),
      serialPort1(parts_.makePort()),
      window_(*this, [this](const QString& text) { label10->setText(text); }),
      connection_(ConnectionParts{
          .window = window_,
          .form = *this,
          .port = *serialPort1,
          .sleeper = sleeper_,
          .dashboard = dashboard_,
          .sharedMemory = *parts_.sharedMemory,
          .listPorts = parts_.listPorts,
          .mainSettingsPath = parts_.mainSettingsPath,
          .buttonTablePath = parts_.buttonTablePath,
          .connectFinished = [this](ConnectOutcome) { blockInputDuringHandshake(false); },
          // A link thread waiting for a message box or in a pause is released before it is
          // joined.
          .endWaits =
              [this] {
                window_.closing();
                sleeper_.wake();
              }}) {
  registerArt();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tachyra"));
  setWindowIcon(QIcon(QStringLiteral(":/tachyra/icon.png")));
  // A fixed size and no maximise box; the minimise and close boxes remain.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(clientWidth, clientHeight);

  buildControls();
  buildMenu();
  fitFontToLayout();
  connectHandlers();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Form1_Load();
}

Form1::~Form1() {
  closeDown();
}

void Form1::buildControls() {
  pictureBox1 = place(new QLabel(this), "pictureBox1", 13, 24, 309, 122);
  pictureBox1->setPixmap(QPixmap(QStringLiteral(":/tachyra/logo.png")));
  pictureBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pictureBox1->setContentsMargins(26, 0, 0, 0);

  label2 = placeLabel(this, "label2", 12, 153, QStringLiteral("Arduino COM port"));
  comboBox1 = placeList(this, "comboBox1", 124, 151, 127, {});
  button3 = placeButton(this, "button3", 257, 150, 65, QStringLiteral("Refresh"));

  label3 = placeLabel(this, "label3", 12, 181, QStringLiteral("Unity"));
  comboBox2 = placeList(this, "comboBox2", 124, 178, 198,
                        {QStringLiteral("Imperial"), QStringLiteral("Metric")});
  label6 = placeLabel(this, "label6", 12, 208, QStringLiteral("In right display"));
  comboBox3 = placeList(this, "comboBox3", 124, 205, 198, quantityItems());
  label12 = placeLabel(this, "label12", 12, 235, QStringLiteral("TM1638 module"));
  comboBox4 =
      placeList(this, "comboBox4", 124, 232, 198, {QStringLiteral("1"), QStringLiteral("2")});
  label13 = placeLabel(this, "label13", 12, 262, QStringLiteral("Left Display"));
  comboBox5 = placeList(this, "comboBox5", 124, 259, 198, quantityItems());
  label14 = placeLabel(this, "label14", 12, 289, QStringLiteral("Right Display"));
  comboBox6 = placeList(this, "comboBox6", 124, 286, 198, quantityItems());

  label4 = placeLabel(this, "label4", 12, 315, QStringLiteral("Shift indicator"));
  label7 = placeLabel(this, "label7", 79, 315, QStringLiteral("100%"));
  trackBar3 = placeSlider(this, "trackBar3", 313, shiftSliderRange);
  trackBar3->setAutoFillBackground(true);
  trackBar3->setBackgroundRole(QPalette::Window);
  label5 = placeLabel(this, "label5", 12, 366, QStringLiteral("Low Fuel"));
  label8 = placeLabel(this, "label8", 58, 366, QStringLiteral("5%"));
  trackBar1 = placeSlider(this, "trackBar1", 364, lowFuelSliderRange);

  label9 = placeLabel(this, "label9", 12, 395, QStringLiteral("Status:"));
  label10 = place(new QLabel(QStringLiteral("No status"), this), "label10", 12, 412, 310, 55);
  label10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label10->setLineWidth(1);
  // The text keeps 3 pixels from the top edge (and the left one) inside the frame. Contents
  // margins would move the frame itself, which a QFrame draws around its contents.
  label10->setIndent(3);
  label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label10->setWordWrap(true);
  label10->setTextFormat(Qt::PlainText);
  label10->setAutoFillBackground(false);

  button4 =
      placeButton(this, "button4", 166, 471, 156, QStringLiteral("TM1638 button configuration"));
  pictureBox2 = place(new QLabel(this), "pictureBox2", 60, 470, 100, 50);
  pictureBox2->setPixmap(QPixmap(QStringLiteral(":/tachyra/donate.png")));
  pictureBox2->setAlignment(Qt::AlignCenter);
  pictureBox2->setCursor(Qt::PointingHandCursor);
  pictureBox2->installEventFilter(this);
  button2 = placeButton(this, "button2", 166, 497, 75, QStringLiteral("Connect"));
  button1 = placeButton(this, "button1", 247, 497, 75, QStringLiteral("Disconnect"));
  button1->setEnabled(false);
  label1 = placeLabel(this, "label1", 1, 511, QStringLiteral("Ver: ") + toQString(ver));
}

// The labels sit in rows with a control to their right, in the places the layout gives them:
// the window's face is taken at the largest size at which every label ends before its
// neighbour (font_fitting.h).
void Form1::fitFontToLayout() {
  const std::pair<QLabel*, const QWidget*> rows[] = {
      {label2, comboBox1},  {label3, comboBox2},  {label6, comboBox3},  {label12, comboBox4},
      {label13, comboBox5}, {label14, comboBox6}, {label4, label7},     {label7, trackBar3},
      {label5, label8},     {label8, trackBar1},  {label1, pictureBox2}};
  const auto fits = [&rows](const QFont& candidate) {
    const QFontMetrics metrics(candidate);
    return std::all_of(std::begin(rows), std::end(rows), [&metrics](const auto& row) {
      return row.first->x() + metrics.horizontalAdvance(row.first->text()) < row.second->x();
    });
  };
  setFont(fittedFont(font(), layoutFamilies(font()), fits));
  for (const auto& row : rows) row.first->adjustSize();
  label9->adjustSize();
  // The menus' drop-downs are windows of their own, which would take the system's face: they
  // show the window's. So do the message boxes on Windows, where the system's face may be
  // missing (a serif one stands in for it in a Wine prefix without Windows' fonts); on Linux
  // they keep the desktop's.
  helpToolStripMenuItem->setFont(font());
  infoToolStripMenuItem->setFont(font());
#ifdef Q_OS_WIN
  QApplication::setFont(font(), "QMessageBox");
#endif
}

void Form1::buildMenu() {
  menuStrip1 = place(new QMenuBar(this), "menuStrip1", 0, 0, clientWidth, 24);
  menuStrip1->setNativeMenuBar(false);

  const auto addItem = [this](QMenu* menu, const char* name, const QString& text, QUrl (*page)()) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, [this, page] { openPage(page()); });
  };

  helpToolStripMenuItem = menuStrip1->addMenu(QStringLiteral("Help?"));
  helpToolStripMenuItem->setObjectName(QStringLiteral("helpToolStripMenuItem"));
  addItem(helpToolStripMenuItem, "supportToolStripMenuItem", QStringLiteral("Support"),
          supportPage);
  addItem(helpToolStripMenuItem, "documentationToolStripMenuItem", QStringLiteral("Documentation"),
          documentationPage);

  infoToolStripMenuItem = menuStrip1->addMenu(QStringLiteral("Info"));
  infoToolStripMenuItem->setObjectName(QStringLiteral("infoToolStripMenuItem"));
  addItem(infoToolStripMenuItem, "creditToolStripMenuItem", creditText(), profilePage);
  addItem(infoToolStripMenuItem, "updateToolStripMenuItem1", QStringLiteral("Check for update"),
          updatePage);
  addItem(infoToolStripMenuItem, "donateToolStripMenuItem", QStringLiteral("Donate"), donationPage);
}

void Form1::connectHandlers() {
  connect(comboBox3, &QComboBox::currentIndexChanged, this, &Form1::comboBox3_SelectedIndexChanged);
  connect(comboBox4, &QComboBox::currentIndexChanged, this, &Form1::comboBox4_SelectedIndexChanged);
  connect(comboBox5, &QComboBox::currentIndexChanged, this, &Form1::comboBox5_SelectedIndexChanged);
  connect(comboBox6, &QComboBox::currentIndexChanged, this, &Form1::comboBox6_SelectedIndexChanged);
  // setSliderValue blocks the signal, so only the user's moves reach these.
  connect(trackBar3, &QSlider::valueChanged, this, &Form1::trackBar3_Scroll);
  connect(trackBar1, &QSlider::valueChanged, this, &Form1::trackBar1_Scroll);
  connect(button2, &QPushButton::clicked, this, &Form1::button2_Click);
  connect(button1, &QPushButton::clicked, this, &Form1::button1_Click);
  connect(button3, &QPushButton::clicked, this, &Form1::button3_Click);
  connect(button4, &QPushButton::clicked, this, &Form1::button4_Click);
}

void Form1::Form1_Load() {
  setEnabled(ChoiceList::Module2Left, false);
  setEnabled(ChoiceList::Module2Right, false);
  label1->setText(QStringLiteral("Ver: ") + toQString(ver));
  label1->adjustSize();
  connection_.fillPortList();
  // What saves killed midway left behind goes before the files are read.
  removeStaleSaveFiles(parts_.mainSettingsPath);
  removeStaleSaveFiles(parts_.buttonTablePath);
  loadMainSettings(*this, dashboard_.choices, parts_.mainSettingsPath);
}

void Form1::comboBox3_SelectedIndexChanged(int index) {
  choiceSelected(*this, dashboard_.choices, ChoiceList::Module1Right, index);
}

void Form1::comboBox4_SelectedIndexChanged(int index) {
  choiceSelected(*this, dashboard_.choices, ChoiceList::ModuleCount, index);
}

void Form1::comboBox5_SelectedIndexChanged(int index) {
  choiceSelected(*this, dashboard_.choices, ChoiceList::Module2Left, index);
}

void Form1::comboBox6_SelectedIndexChanged(int index) {
  choiceSelected(*this, dashboard_.choices, ChoiceList::Module2Right, index);
}

void Form1::trackBar3_Scroll(int value) {
  sliderMoved(*this, dashboard_.choices, Slider::Shift, value);
}

void Form1::trackBar1_Scroll(int value) {
  sliderMoved(*this, dashboard_.choices, Slider::LowFuel, value);
}

// The handshake takes seconds of pauses and waits for the board; it runs on the link thread,
// and the window takes no input until its outcome comes back.
void Form1::button2_Click() {
  if (closedDown_ || connection_.handshakeRunning()) return;
  if (!connection_.connect()) blockInputDuringHandshake(true);
}

void Form1::button1_Click() {
  connection_.disconnect();
}

void Form1::button3_Click() {
  connection_.refreshPorts();
}

void Form1::button4_Click() {
  Form2 dialog(dashboard_.choices, this, parts_.buttonTablePath);
  dialog.exec();
}

void Form1::pictureBox2_Click() {
  openPage(donationPage());
}

void Form1::openPage(const QUrl& address) {
  if (parts_.openUrl(address)) return;
  // Without a browser to hand the address to, the user can still copy it from here.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Tachyra"),
                  QStringLiteral("No web browser could be opened. The page's address is:\n") +
                      address.toString(),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void Form1::blockInputDuringHandshake(bool blocked) {
  if (blocked == inputBlocked_) return;
  inputBlocked_ = blocked;
  // Application-wide, since input goes to the widget under the pointer or with the focus.
  if (blocked) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

// The user's input to this window and its children; the message boxes a handshake shows are
// windows of their own and keep theirs.
bool Form1::isInputForThisWindow(QObject* watched, QEvent* event) const {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: break;
    default: return false;
  }
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (widget != nullptr) return widget->window() == this;
  // Input to the window's native surface before it reaches a widget.
  const auto* surface = qobject_cast<const QWindow*>(watched);
  return surface != nullptr && surface == windowHandle();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (inputBlocked_ && isInputForThisWindow(watched, event)) return true;
  if (watched == pictureBox2 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        pictureBox2->rect().contains(mouse->position().toPoint())) {
      pictureBox2_Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Closing cuts a running handshake short: its boxes give up, its pauses end and the port
// closes under it, so the link thread is joined at once.
void Form1::closeEvent(QCloseEvent* event) {
  closeDown();
  event->accept();
}

void Form1::closeDown() {
  if (closedDown_) return;
  closedDown_ = true;
  blockInputDuringHandshake(false);
  // No reset frame is sent.
  connection_.shutdown();
}

QComboBox* Form1::list(ChoiceList which) const {
  switch (which) {
    case ChoiceList::Port: return comboBox1;
    case ChoiceList::Unit: return comboBox2;
    case ChoiceList::Module1Right: return comboBox3;
    case ChoiceList::ModuleCount: return comboBox4;
    case ChoiceList::Module2Left: return comboBox5;
    case ChoiceList::Module2Right: return comboBox6;
  }
  return comboBox1;
}

QSlider* Form1::slider(Slider which) const {
  return which == Slider::Shift ? trackBar3 : trackBar1;
}

QLabel* Form1::sliderLabel(Slider which) const {
  return which == Slider::Shift ? label7 : label8;
}

QWidget* Form1::control(Control which) const {
  switch (which) {
    case Control::Connect: return button2;
    case Control::Disconnect: return button1;
    case Control::Refresh: return button3;
    case Control::ButtonConfig: return button4;
    case Control::ShiftSlider: return trackBar3;
    case Control::LowFuelSlider: return trackBar1;
  }
  return button2;
}

std::vector<std::string> Form1::items(ChoiceList which) const {
  const QComboBox* box = list(which);
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(box->count()));
  for (int index = 0; index < box->count(); ++index) {
    items.push_back(box->itemText(index).toStdString());
  }
  return items;
}

int Form1::selectedIndex(ChoiceList which) const {
  return list(which)->currentIndex();
}

// A combo box signals only a changed index, so the handler runs just as a user's choice would.
void Form1::select(ChoiceList which, int index) {
  list(which)->setCurrentIndex(index);
}

void Form1::setEnabled(ChoiceList which, bool enabled) {
  list(which)->setEnabled(enabled);
}

int Form1::sliderValue(Slider which) const {
  return slider(which)->value();
}

void Form1::setSliderValue(Slider which, int value) {
  const QSignalBlocker quiet(slider(which));
  slider(which)->setValue(value);
}

void Form1::setSliderLabel(Slider which, std::string_view text) {
  QLabel* label = sliderLabel(which);
  label->setText(toQString(text));
  label->adjustSize();
}

void Form1::setControlEnabled(Control which, bool enabled) {
  control(which)->setEnabled(enabled);
}

void Form1::setPortItems(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  comboBox1->clear();
  for (const std::string& name : names) comboBox1->addItem(QString::fromStdString(name));
  comboBox1->setCurrentIndex(-1);
}

}  // namespace tachyra
