#include "vemor_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QStyleFactory>
#include <initializer_list>
#include <memory>
#include <utility>

#include <sys/stat.h>

#include "text_list_view.h"

namespace {

const QColor kYellow(255, 255, 0);

// The controls start out showing the settings of a fresh window.
constexpr vemor::Settings kDefaults;

QFont DesignFont(const QString& family, int pixels, bool bold, bool italic, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// The window's colours, whatever the desktop's theme: a light palette (the Fusion style's
// own, which no theme changes) on the yellow background. Every control takes its colours
// from here, so that dark text never meets a dark theme's light text on yellow.
QPalette DesignPalette() {
  static const QPalette palette = [] {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
    p.setColor(QPalette::Window, kYellow);
    p.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    return p;
  }();
  return palette;
}

// "Courier New", 13 pixels: the lists, the groups and the labels.
QFont CourierFont(bool bold, bool italic) {
  return DesignFont(QStringLiteral("Courier New"), 13, bold, italic, QFont::TypeWriter);
}

}  // namespace

TVemor::TVemor(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      port_(*this) {
  setObjectName(QStringLiteral("Vemor"));
  setWindowTitle(QStringLiteral(
      "Корректор-перекодировщик текстов в 7-и и 8-и битных кодировках для последующего "
      "чтения на разном софте :-)"));
  setFixedSize(792, 573);
  move(5, 2);
  setAcceptDrops(true);
  setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11, false, false, QFont::SansSerif));
  setPalette(DesignPalette());
  setAutoFillBackground(true);

  MakeDialogs();

  // Created in the order of the keyboard focus.
  KeyCorr = MakeButton("KeyCorr", QStringLiteral("Процесс коррекции"), 168, 8, 57);
  KeyOpenF = MakeButton("KeyOpenF", QStringLiteral("Открыть файл"), 24, 8, 25);
  KeyReName = MakeButton("KeyReName", QStringLiteral("Переименовать файл"), 24, 40, 25);
  KeyAbout = MakeButton("KeyAbout", QStringLiteral("О проекте"), 312, 8, 25);
  KeyClose = MakeButton("KeyClose", QStringLiteral("Закончить работу"), 312, 40, 25);

  ViewText = MakeList("ViewText", QStringLiteral("Исходный текст"), 72, false);
  ViewText->setModel(&viewLines_);
  TextNew = MakeList("TextNew", QStringLiteral("Обработанный текст"), 248, true);
  TextNew->setModel(&newLines_);

  StaticText1 = new QLabel(QStringLiteral("Пробелов в <TAB>"), this);
  StaticText1->setObjectName(QStringLiteral("StaticText1"));
  StaticText1->setGeometry(448, 8, 132, 20);
  StaticText2 = new QLabel(QStringLiteral("1 2 3 4 5 6 7 8"), this);
  StaticText2->setObjectName(QStringLiteral("StaticText2"));
  StaticText2->setGeometry(456, 48, 124, 20);
  for (QLabel* label : {StaticText1, StaticText2}) {
    label->setFont(CourierFont(true, false));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setGeometry(448, 24, 137, 33);
  TrackBar1->setRange(1, 8);
  TrackBar1->setValue(ControlValue(kDefaults, vemor::SettingControl::TabSlider));
  TrackBar1->setPageStep(1);
  TrackBar1->setTickPosition(QSlider::NoTicks);
  TrackBar1->setAccessibleName(StaticText1->text());
  StaticText1->setBuddy(TrackBar1);
  // The labels lie over the slider's margins; the slider's handle stays on top.
  StaticText1->lower();
  StaticText2->lower();

  const QStringList encodings = {QStringLiteral("ASCII (866)"), QStringLiteral("KOI8-Р "),
                                 QStringLiteral("ANSI (1251)")};
  RadioGroup1 = MakeGroup("RadioGroup1", QStringLiteral(" Кодировка обработанного файла "),
                          encodings, 3, ControlValue(kDefaults, vemor::SettingControl::TargetGroup),
                          QRect(8, 472, 745, 41), true);
  RadioGroup2 = MakeGroup("RadioGroup2", QStringLiteral(" Варианты замены несовместимых символов"),
                          {QStringLiteral("Пробельчиком"), QStringLiteral("Звёздочкой"),
                           QStringLiteral("Решёточкой"), QStringLiteral("Плюсиком")},
                          4, ControlValue(kDefaults, vemor::SettingControl::ReplacementGroup),
                          QRect(8, 520, 745, 41), true);
  RadioGroup2->setCursor(Qt::PointingHandCursor);
  for (int i = 0; i < RadioGroup2->Count(); ++i) RadioGroup2->Item(i)->setCursor(Qt::ArrowCursor);
  RadioGroup0 = MakeGroup(
      "RadioGroup0", QStringLiteral(" Кодировка исходного файла "),
      encodings + QStringList{QStringLiteral("ИСКРА1030"), QStringLiteral("ГОСТ (СЭВ)"),
                              QStringLiteral("КОИ7 (R/L)")},
      6, ControlValue(kDefaults, vemor::SettingControl::SourceGroup), QRect(8, 424, 745, 41), true);
  RadioGroup3 = MakeGroup("RadioGroup3", QStringLiteral("   Коды 00..1F   "),
                          {QStringLiteral("Не менять"), QStringLiteral("Только Enter")}, 1,
                          ControlValue(kDefaults, vemor::SettingControl::ControlGroup),
                          QRect(592, 8, 161, 57), false);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(760, 8, 25, 553);
  ProgressBar1->setOrientation(Qt::Vertical);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(QStringLiteral("Ход обработки"));

  SetTabOrder();

  // Message lines added below a text are scrolled into view.
  connect(&viewLines_, &vemor::LineListModel::MessagesAdded, ViewText, &QListView::scrollToBottom);
  connect(&newLines_, &vemor::LineListModel::MessagesAdded, TextNew, &QListView::scrollToBottom);
  connect(&runner_, &vemor::PassRunner::Finished, this, &TVemor::PassEnded);

  connect(KeyCorr, &QPushButton::clicked, this, [this] { KeyCorrClick(KeyCorr); });
  connect(KeyOpenF, &QPushButton::clicked, this, [this] { KeyOpenFClick(KeyOpenF); });
  connect(KeyReName, &QPushButton::clicked, this, [this] { KeyReNameClick(KeyReName); });
  connect(KeyClose, &QPushButton::clicked, this, [this] { KeyCloseClick(KeyClose); });
  connect(KeyAbout, &QPushButton::clicked, this, [this] { KeyAboutClick(KeyAbout); });
  KeyOpenF->installEventFilter(this);
  connect(RadioGroup0, &vemor::RadioGroup::ItemSelected, this,
          [this] { RadioGroup0Click(RadioGroup0); });
  connect(RadioGroup1, &vemor::RadioGroup::ItemSelected, this,
          [this] { RadioGroup1Click(RadioGroup1); });
  connect(RadioGroup2, &vemor::RadioGroup::ItemSelected, this,
          [this] { RadioGroup2Click(RadioGroup2); });
  connect(RadioGroup3, &vemor::RadioGroup::ItemSelected, this,
          [this] { RadioGroup3Click(RadioGroup3); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(TrackBar1); });

  // The first control in the focus order takes the focus when the window first shows.
  KeyCorr->setFocus();
  show();
  // Ask for the focus as well: without it some desktops (or none at all) would leave the
  // window inactive, and its first activation sets the program's defaults.
  activateWindow();
}

TVemor::~TVemor() { runner_.StopAndWait(); }

QPushButton* TVemor::MakeButton(const char* name, const QString& text, int left, int top,
                                int height) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, 129, height);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(false);
  return button;
}

QListView* TVemor::MakeList(const char* name, const QString& accessibleName, int top, bool search) {
  QListView* list = new vemor::TextListView(vemor::LineListModel::kRowHeight, search, this);
  list->setObjectName(QString::fromLatin1(name));
  list->setAccessibleName(accessibleName);
  list->setGeometry(8, top, 745, 169);
  list->setFont(CourierFont(true, false));
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  list->setPalette(colours);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setUniformItemSizes(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setWordWrap(false);
  return list;
}

vemor::RadioGroup* TVemor::MakeGroup(const char* name, const QString& title,
                                     const QStringList& items, int columns, int selected,
                                     QRect place, bool italic) {
  auto* group = new vemor::RadioGroup(title, items, columns, this);
  group->setObjectName(QString::fromLatin1(name));
  group->setFont(CourierFont(true, italic));
  group->setGeometry(place);
  group->SetItemIndex(selected);
  for (int i = 0; i < group->Count(); ++i) {
    group->Item(i)->setObjectName(QStringLiteral("%1Item%2").arg(group->objectName()).arg(i));
  }
  return group;
}

void TVemor::MakeDialogs() {
  OpenText = new QFileDialog(this, QStringLiteral("Открыть корректируемый файл"));
  OpenText->setObjectName(QStringLiteral("OpenText"));
  OpenText->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  OpenText->setAcceptMode(QFileDialog::AcceptOpen);
  // Any typed name is taken as it is, whether it exists or not, with no extension added.
  OpenText->setFileMode(QFileDialog::AnyFile);
  const QStringList openFilters = {QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.lit (*.Lit)"),
                                   QStringLiteral("all Book files (*.lit *.txt *.dok)")};
  OpenText->setNameFilters(openFilters);
  OpenText->selectNameFilter(openFilters[2]);
  // Patterns match names in any letter case.
  OpenText->setFilter(OpenText->filter() & ~QDir::CaseSensitive);

  SaveName = new QFileDialog(this, QStringLiteral("Файл будет сохранён как..."));
  SaveName->setObjectName(QStringLiteral("SaveName"));
  SaveName->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                       QFileDialog::DontConfirmOverwrite);
  SaveName->setAcceptMode(QFileDialog::AcceptSave);
  SaveName->setFileMode(QFileDialog::AnyFile);
  SaveName->setNameFilter(QStringLiteral("Литературные произведения [*.lit] (*.lit)"));
  SaveName->setDefaultSuffix(QStringLiteral("lit"));
  SaveName->setFilter(SaveName->filter() | QDir::Hidden | QDir::System);
  SaveName->setSizeGripEnabled(true);
}

void TVemor::SetTabOrder() {
  QList<QWidget*> order = {KeyCorr,  KeyOpenF, KeyReName, KeyAbout,
                           KeyClose, ViewText, TextNew,   TrackBar1};
  for (vemor::RadioGroup* group : {RadioGroup1, RadioGroup2, RadioGroup0, RadioGroup3}) {
    for (int i = 0; i < group->Count(); ++i) order.append(group->Item(i));
  }
  for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

bool TVemor::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    FormActivate(this);
    if (sourceAtStart_) SelectSource(*std::exchange(sourceAtStart_, std::nullopt));
    if (!fileAtStart_.empty()) OpenFile(std::exchange(fileAtStart_, {}));
  }
  return QWidget::event(event);
}

// "Открыть файл" also runs when the keyboard brings the focus to it. The focus coming
// back when a dialog closes or the window is activated again does not count, and a mouse
// press's focus is left to the click that follows, so that one click runs it once.
bool TVemor::eventFilter(QObject* watched, QEvent* event) {
  // During a pass the focus may pass over the button (the focused control is disabled):
  // that is no command.
  if (watched == KeyOpenF && event->type() == QEvent::FocusIn && !PassRunning()) {
    switch (static_cast<QFocusEvent*>(event)->reason()) {
      case Qt::TabFocusReason:
      case Qt::BacktabFocusReason:
      case Qt::ShortcutFocusReason:
      case Qt::OtherFocusReason:
        KeyOpenFClick(KeyOpenF);
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// "Открыть файл" is the window's cancel button: Escape that no control took presses it.
void TVemor::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_Escape && held == Qt::NoModifier) {
    KeyOpenF->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TVemor::closeEvent(QCloseEvent* event) {
  runner_.StopAndWait();
  QWidget::closeEvent(event);
}

void TVemor::RunPass(vemor::Pass pass) {
  focusBeforePass_ = QApplication::focusWidget();
  // Running before the controls are held: the focus leaving a held control is no command.
  runner_.Start(std::move(pass));
  // "Открыть файл" (and Escape) stops the pass; "Закончить работу" closes the window.
  for (QWidget* held :
       std::initializer_list<QWidget*>{KeyReName, KeyCorr, KeyAbout, RadioGroup0, RadioGroup1,
                                       RadioGroup2, RadioGroup3, TrackBar1}) {
    held->setEnabled(false);
  }
}

void TVemor::PassEnded() {
  viewLines_.FlushText();
  newLines_.FlushText();
  for (QWidget* held :
       std::initializer_list<QWidget*>{KeyReName, KeyCorr, KeyAbout, RadioGroup0, RadioGroup1,
                                       RadioGroup2, RadioGroup3, TrackBar1}) {
    held->setEnabled(true);
  }
  // Not a focus the user moved: the open command does not take it for one.
  if (focusBeforePass_ && focusBeforePass_ != QApplication::focusWidget() && isActiveWindow()) {
    focusBeforePass_->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void TVemor::OpenAtStart(const std::string& fileName) {
  if (activated_) {
    OpenFile(fileName);
  } else {
    fileAtStart_ = fileName;
  }
}

void TVemor::SelectSourceAtStart(vemor::Encoding source) {
  if (activated_) {
    SelectSource(source);
  } else {
    sourceAtStart_ = source;
  }
}

void TVemor::SelectSource(vemor::Encoding source) {
  const int item = vemor::InfoOf(source).sourceItem;
  if (item < 0 || PassRunning()) return;
  RadioGroup0->SetItemIndex(item);
  RadioGroup0Click(RadioGroup0);
}

void TVemor::OpenFile(const std::string& fileName) {
  if (PassRunning()) return;
  RunPass(controller_.TakeSource(fileName));
}

void TVemor::KeyCorrClick(QObject*) {
  if (PassRunning()) return;
  if (std::optional<vemor::Pass> pass = controller_.KeyCorrClick()) RunPass(std::move(*pass));
}

void TVemor::KeyOpenFClick(QObject*) {
  if (PassRunning()) {
    runner_.Stop();
    return;
  }
  if (std::optional<vemor::Pass> pass = controller_.ChooseSource()) RunPass(std::move(*pass));
}

void TVemor::KeyReNameClick(QObject*) {
  if (!PassRunning()) controller_.KeyReNameClick();
}
void TVemor::KeyCloseClick(QObject*) { close(); }
void TVemor::KeyAboutClick(QObject*) {
  if (!PassRunning()) controller_.KeyAboutClick();
}
void TVemor::FormActivate(QObject*) { controller_.FormActivate(); }
void TVemor::RadioGroup0Click(QObject*) {
  controller_.SetControlValue(vemor::SettingControl::SourceGroup, RadioGroup0->ItemIndex());
}
void TVemor::RadioGroup1Click(QObject*) {
  controller_.SetControlValue(vemor::SettingControl::TargetGroup, RadioGroup1->ItemIndex());
}
void TVemor::RadioGroup2Click(QObject*) {
  controller_.SetControlValue(vemor::SettingControl::ReplacementGroup, RadioGroup2->ItemIndex());
}
void TVemor::RadioGroup3Click(QObject*) {
  controller_.SetControlValue(vemor::SettingControl::ControlGroup, RadioGroup3->ItemIndex());
}
void TVemor::TrackBar1Change(QObject*) {
  controller_.SetControlValue(vemor::SettingControl::TabSlider, TrackBar1->value());
}

namespace {

// The native name of the local file a drop carries, or an empty string when it carries
// anything else: several files, a folder, text or a remote address. The name is taken from
// the address's own bytes, so that a name that is not UTF-8 (an old Windows-1251 one)
// keeps its bytes exactly.
std::string DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QUrl& url = urls.front();
  if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) return {};
  const std::string path =
      QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

}  // namespace

void TVemor::dragEnterEvent(QDragEnterEvent* event) {
  if (!PassRunning() && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TVemor::dragMoveEvent(QDragMoveEvent* event) {
  if (!PassRunning() && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TVemor::dropEvent(QDropEvent* event) {
  const std::string path = DroppedFile(event->mimeData());
  if (path.empty() || PassRunning()) return;
  event->acceptProposedAction();
  OpenFile(path);
}
