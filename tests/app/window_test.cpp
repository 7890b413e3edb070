// The main window as the user meets it: look, texts, focus order, and every event that
// reaches the engine, with the real file dialogs answered by DialogAnswerer.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "application_setup.h"
#include "core/files/paths.h"
#include "dialog_answerer.h"
#include "vemor_icon.h"
#include "vemor_window.h"
#include "window_helpers.h"

namespace {

// The title is compared as a whole, so the spaces at the joints of the split literal and the
// smiley at the end count too.
const QString kWindowTitle = QStringLiteral(
    "Корректор-перекодировщик текстов в 7-и и 8-и битных кодировках для последующего чтения "
    "на разном софте :-)");
// The first four lines the engine writes when a dialog is cancelled. A fifth line with the source
// name in force follows them; escapeRunsOpenCommand adds it to this list, while the tab order test
// compares only these four.
const QStringList kCancelLines = {"", " !!! Осторожно !!!",
                                  "Исходный файл выбран не был! Предыдущее значение:", ""};

// The design name of the control that has the focus: a group's item answers for its group.
QString FocusedControl() {
  // A radio button's parent is its group box, so whichever item holds the focus the answer is the
  // group's name, for example RadioGroup0 for its item 2. With no focused widget the result is an
  // empty string, which matches no control name and so fails a comparison.
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) return QString();
  if (qobject_cast<QRadioButton*>(focused) != nullptr) return focused->parent()->objectName();
  return focused->objectName();
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name then runs once for each row, with init before it and
// cleanup after it. So every test and every row gets a fresh window in its starting state, and
// settings changed by one do not reach the next. The temporary folder is shared by the whole run,
// so files written there stay for later tests.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void titlesAndApplicationName();
  void windowFrameAndPlace();
  void controls_data();
  void controls();
  void radioItems_data();
  void radioItems();
  void fontsAndColours();
  void icon();
  void defaultsAfterActivation();
  void laterActivationsKeepTheSettings();
  void tabOrderRunsOpenOnceOnArrival();
  void backtabOntoOpenRunsIt();
  void escapeRunsOpenCommand_data();
  void escapeRunsOpenCommand();
  void escapeWithModifierDoesNothing();
  void mouseClickOnOpenRunsItOnce();
  void openedFileFillsViewText();
  void openDialogSettings();
  void openDialogListsBookFilesInAnyCase();
  void saveDialogProposesAndAddsSuffix();
  void settingsStoredFromGroups_data();
  void settingsStoredFromGroups();
  void sliderStoresEveryPosition();
  void progressBarOperations();
  void listSearchOnlyInTextNew();
  void closeButtonEndsTheProgram();

 private:
  // Gives the window back the focus from a closed dialog, as the window manager does (the
  // offscreen platform leaves that to the test).
  void BackToWindow() {
    // Activation arrives through the event loop, so the check retries until the window is active.
    // With no focused widget isAncestorOf gives false, so a lost focus fails here. A failed check
    // returns from this helper only: the calling test is marked as failed but goes on with its
    // next line.
    window_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), window_.get());
    QVERIFY(window_->isAncestorOf(QApplication::focusWidget()));
  }

  // The folder lives as long as the test object and is deleted with it.
  QTemporaryDir temp_;
  // Made in init and destroyed in cleanup, so it is null outside a running test.
  std::unique_ptr<TVemor> window_;
};

// Runs once before the first window exists, because new windows take their work folder and default
// names from the paths set here. The names are turned into local bytes with encodeName, the same
// form in which the session's names are compared later.
void WindowTest::initTestCase() {
  QVERIFY(temp_.isValid());
  QVERIFY(QDir(temp_.path()).mkpath("work"));
  QVERIFY(QDir(temp_.path()).mkpath("home"));
  QVERIFY(QDir(temp_.path()).mkpath("books"));
  vemor::SetPathsForTest(QFile::encodeName(temp_.filePath("work/")).toStdString(),
                         QFile::encodeName(temp_.filePath("home")).toStdString());
  // Application-wide start-up comes before any window, so all windows of the run are made with the
  // same names and fonts in place.
  vemor::SetUpApplication();
  // Windows come and go during the run, and closing the last one must not ask the application to
  // quit. Only closeButtonEndsTheProgram switches this on, for its own event loop.
  QApplication::setQuitOnLastWindowClosed(false);
}

// Nothing here calls show, so the wait succeeds only if the window shows itself. Waiting matters:
// focus and key checks need an active window, and defaultsAfterActivation checks what the
// activation has left behind.
void WindowTest::init() {
  window_ = std::make_unique<TVemor>();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void WindowTest::cleanup() { window_.reset(); }

void WindowTest::titlesAndApplicationName() {
  QCOMPARE(window_->windowTitle(), kWindowTitle);
  QCOMPARE(QApplication::applicationName(), QStringLiteral("Корректор - Перекодировщик"));
  QCOMPARE(QGuiApplication::applicationDisplayName(), QApplication::applicationName());
  // A display name of its own would be appended to the window title on X11; the display
  // name must only follow the application name.
  QApplication::setApplicationName(QStringLiteral("probe"));
  // The name is read first and compared only after start-up has run again to put the real name
  // back. A failing QCOMPARE leaves the function at once, so comparing earlier could leave "probe"
  // in force for the later tests.
  const QString followed = QGuiApplication::applicationDisplayName();
  vemor::SetUpApplication();
  QCOMPARE(followed, QStringLiteral("probe"));
}

void WindowTest::windowFrameAndPlace() {
  TVemor& w = *window_;
  // Equal size, minimum and maximum mean that the user cannot resize the window.
  QCOMPARE(w.size(), QSize(792, 573));
  QCOMPARE(w.minimumSize(), QSize(792, 573));
  QCOMPARE(w.maximumSize(), QSize(792, 573));
  QCOMPARE(w.pos(), QPoint(5, 2));
  const Qt::WindowFlags flags = w.windowFlags();
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(flags & Qt::WindowSystemMenuHint);
  // The background shows yellow between the controls.
  const QImage picture = w.grab().toImage();
  // Both points lie in gaps of the layout listed in controls_data. x = 3 is left of the lists,
  // which begin at x = 8; y = 70 is below the buttons, which end at 65, and above ViewText, which
  // begins at 72.
  QCOMPARE(picture.pixelColor(3, 300), QColor(255, 255, 0));
  QCOMPARE(picture.pixelColor(400, 70), QColor(255, 255, 0));
}

// Places are in window coordinates, since controls() also requires each control to be a direct
// child of the window. Texts are compared exactly, with the leading and trailing spaces of the
// group titles. An empty text marks a control that has none to show; for it the text column is not
// used and an accessible name is required instead.
void WindowTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("place");
  QTest::addColumn<QString>("text");
  QTest::newRow("KeyOpenF") << "KeyOpenF" << QRect(24, 8, 129, 25) << "Открыть файл";
  QTest::newRow("KeyReName") << "KeyReName" << QRect(24, 40, 129, 25) << "Переименовать файл";
  QTest::newRow("KeyCorr") << "KeyCorr" << QRect(168, 8, 129, 57) << "Процесс коррекции";
  QTest::newRow("KeyAbout") << "KeyAbout" << QRect(312, 8, 129, 25) << "О проекте";
  QTest::newRow("KeyClose") << "KeyClose" << QRect(312, 40, 129, 25) << "Закончить работу";
  QTest::newRow("StaticText1") << "StaticText1" << QRect(448, 8, 132, 20) << "Пробелов в <TAB>";
  QTest::newRow("TrackBar1") << "TrackBar1" << QRect(448, 24, 137, 33) << "";
  QTest::newRow("StaticText2") << "StaticText2" << QRect(456, 48, 124, 20) << "1 2 3 4 5 6 7 8";
  QTest::newRow("RadioGroup3") << "RadioGroup3" << QRect(592, 8, 161, 57) << "   Коды 00..1F   ";
  QTest::newRow("ViewText") << "ViewText" << QRect(8, 72, 745, 169) << "";
  QTest::newRow("TextNew") << "TextNew" << QRect(8, 248, 745, 169) << "";
  QTest::newRow("RadioGroup0") << "RadioGroup0" << QRect(8, 424, 745, 41)
                               << " Кодировка исходного файла ";
  QTest::newRow("RadioGroup1") << "RadioGroup1" << QRect(8, 472, 745, 41)
                               << " Кодировка обработанного файла ";
  QTest::newRow("RadioGroup2") << "RadioGroup2" << QRect(8, 520, 745, 41)
                               << " Варианты замены несовместимых символов";
  QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(760, 8, 25, 553) << "";
}

void WindowTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, place);
  QFETCH(QString, text);
  auto* control = window_->findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget(), window_.get());
  QVERIFY(control->isVisible());
  QCOMPARE(control->geometry(), place);
  // The kind of control decides what its text is: a button's text, a label's text or a group's
  // title. The slider, the two lists and the progress bar match none of the three and reach the
  // last branch.
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), text);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    QCOMPARE(group->title(), text);
  } else {
    // Controls without a text carry a name for screen readers.
    QVERIFY(!control->accessibleName().isEmpty());
  }
}

void WindowTest::radioItems_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("selected");
  // The source and target groups begin with the same three items in the same order, so the
  // selected index 2 means "ANSI (1251)" in both. The source group adds three more items after
  // them.
  const QStringList targets = {"ASCII (866)", "KOI8-Р ", "ANSI (1251)"};
  QTest::newRow("RadioGroup0") << "RadioGroup0"
                               << targets + QStringList{"ИСКРА1030", "ГОСТ (СЭВ)", "КОИ7 (R/L)"}
                               << 6 << 2;
  QTest::newRow("RadioGroup1") << "RadioGroup1" << targets << 3 << 2;
  QTest::newRow("RadioGroup2") << "RadioGroup2"
                               << QStringList{"Пробельчиком", "Звёздочкой", "Решёточкой",
                                              "Плюсиком"}
                               << 4 << 0;
  QTest::newRow("RadioGroup3") << "RadioGroup3" << QStringList{"Не менять", "Только Enter"} << 1
                               << 1;
}

void WindowTest::radioItems() {
  QFETCH(QString, name);
  QFETCH(QStringList, items);
  QFETCH(int, columns);
  QFETCH(int, selected);
  auto* group = window_->findChild<vemor::RadioGroup*>(name);
  QVERIFY(group != nullptr);
  QCOMPARE(group->Count(), items.size());
  QCOMPARE(group->ItemIndex(), selected);
  QSet<int> lefts;
  for (int i = 0; i < group->Count(); ++i) {
    QRadioButton* item = group->Item(i);
    QCOMPARE(item->text(), items[i]);
    // Every item lies inside its frame, apart from the others.
    QVERIFY(group->rect().contains(item->geometry()));
    for (int j = 0; j < i; ++j) QVERIFY(!item->geometry().intersects(group->Item(j)->geometry()));
    lefts.insert(item->x());
  }
  // Items with the same left edge stand in one column and count once in the set. RadioGroup3 has
  // two items one above the other, which gives 1; RadioGroup0 has six side by side, which gives 6.
  QCOMPARE(lefts.size(), columns);
  // "KOI8-Р ": the fifth letter is the Cyrillic Р.
  if (items.contains("KOI8-Р ")) QCOMPARE(group->Item(1)->text().at(5), QChar(0x0420));
}

void WindowTest::fontsAndColours() {
  TVemor& w = *window_;
  // QFont::family gives the name that was asked for, while QFontInfo gives the font Qt really
  // uses. The test checks both: the window asks for "MS Sans Serif" and is drawn in Liberation
  // Sans, and "Courier New" becomes Liberation Mono. It passes only where the Liberation fonts are
  // available to Qt.
  QCOMPARE(w.font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(w.font().pixelSize(), 11);
  QCOMPARE(QFontInfo(w.KeyOpenF->font()).family(), QStringLiteral("Liberation Sans"));
  QCOMPARE(QFontInfo(w.TrackBar1->font()).family(), QStringLiteral("Liberation Sans"));

  struct Expected {
    QWidget* control;
    bool italic;
  };
  for (const Expected& e : {Expected{w.ViewText, false}, Expected{w.TextNew, false},
                            Expected{w.StaticText1, false}, Expected{w.StaticText2, false},
                            Expected{w.RadioGroup0, true}, Expected{w.RadioGroup1, true},
                            Expected{w.RadioGroup2, true}, Expected{w.RadioGroup3, false}}) {
    const QFont font = e.control->font();
    QCOMPARE(font.family(), QStringLiteral("Courier New"));
    QCOMPARE(font.pixelSize(), 13);
    QVERIFY(font.bold());
    QCOMPARE(font.italic(), e.italic);
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Liberation Mono"));
  }
  // The items have no font of their own to set here; the italic of the group has to reach them as
  // well.
  QCOMPARE(w.RadioGroup0->Item(0)->font().italic(), true);

  for (QListView* list : {w.ViewText, w.TextNew}) {
    QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::black));
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
  }
  // Lines are 16 pixels apart.
  w.Port().AddLine(vemor::ListId::ViewText, "one");
  // Two rows are needed, because the line height is measured as the distance between the tops of
  // row 0 and row 1.
  w.Port().AddLine(vemor::ListId::ViewText, "two");
  QCOMPARE(w.ViewText->visualRect(w.ViewText->model()->index(1, 0)).top() -
               w.ViewText->visualRect(w.ViewText->model()->index(0, 0)).top(),
           16);
  QCOMPARE(w.RadioGroup2->palette().color(QPalette::Window), QColor(255, 255, 0));
  QCOMPARE(w.RadioGroup2->cursor().shape(), Qt::PointingHandCursor);
}

void WindowTest::icon() {
  // The same points are checked on three pictures: the window's icon, a direct drawing at 32
  // pixels, and a drawing at 128 pixels scaled down. Scaling uses Qt's default fast mode, which
  // picks pixels without blending, so the flat colours can still be compared exactly.
  for (const QImage& picture :
       {window_->windowIcon().pixmap(32).toImage(), vemor::DrawVemorIcon(32).toImage(),
        vemor::DrawVemorIcon(128).toImage().scaled(32, 32)}) {
    QCOMPARE(picture.size(), QSize(32, 32));
    QCOMPARE(picture.pixelColor(1, 1), QColor(128, 128, 0));    // olive frame
    QCOMPARE(picture.pixelColor(30, 16), QColor(128, 128, 0));  // frame, right side
    QCOMPARE(picture.pixelColor(5, 5), QColor(Qt::black));      // black square
    QCOMPARE(picture.pixelColor(5, 16), QColor(Qt::black));     // behind the arrow's tail
    const QColor gold = picture.pixelColor(18, 16);             // the arrow
    // The arrow is checked against a range of colours, not one exact value, and the colour found
    // is printed when the check fails.
    QVERIFY2(gold.red() > 200 && gold.green() > 150 && gold.blue() < 80, qPrintable(gold.name()));
    QCOMPARE(picture.pixelColor(18, 6), QColor(Qt::black));  // above the head: it points right
  }
}

void WindowTest::defaultsAfterActivation() {
  TVemor& w = *window_;
  // The stored settings are checked first and the controls afterwards, so the test shows that the
  // two agree and not only that the window looks right. The activation itself has already happened
  // in init.
  QCOMPARE(Stored(*window_, vemor::SettingControl::SourceGroup), 2);
  QCOMPARE(Stored(*window_, vemor::SettingControl::TargetGroup), 2);
  QCOMPARE(Stored(*window_, vemor::SettingControl::ReplacementGroup), 0);
  QCOMPARE(Stored(*window_, vemor::SettingControl::ControlGroup), 1);
  QCOMPARE(Stored(*window_, vemor::SettingControl::TabSlider), 5);
  QVERIFY(!window_->Session().SourceReady);
  QCOMPARE(window_->Session().SourceName, vemor::DefaultSourceName());
  QCOMPARE(window_->Session().WorkDir, vemor::WorkFolder());
  // The controls show what is stored.
  QCOMPARE(w.RadioGroup0->ItemIndex(), 2);
  QCOMPARE(w.RadioGroup1->ItemIndex(), 2);
  QCOMPARE(w.RadioGroup2->ItemIndex(), 0);
  QCOMPARE(w.RadioGroup3->ItemIndex(), 1);
  QCOMPARE(w.TrackBar1->value(), 5);
  QCOMPARE(w.TrackBar1->minimum(), 1);
  QCOMPARE(w.TrackBar1->maximum(), 8);
  QCOMPARE(w.ProgressBar1->value(), 0);
  QCOMPARE(w.ProgressBar1->maximum(), 223);  // left by the activation
  QCOMPARE(w.ProgressBar1->orientation(), Qt::Vertical);
  QCOMPARE(w.ViewText->model()->rowCount(), 0);
  QCOMPARE(w.TextNew->model()->rowCount(), 0);
  // The tab order test relies on this starting point.
  QCOMPARE(FocusedControl(), QStringLiteral("KeyCorr"));
}

void WindowTest::laterActivationsKeepTheSettings() {
  TVemor& w = *window_;
  // Two marks are left that a repeated activation would wipe out: source item 5 instead of the
  // default 2, and one line in a list that starts out empty.
  ClickItem(w.RadioGroup0->Item(5));
  QCOMPARE(Stored(*window_, vemor::SettingControl::SourceGroup), 5);
  w.Port().AddLine(vemor::ListId::TextNew, "kept");

  // The user goes to another window and comes back.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));

  // A dialog comes and goes.
  DialogAnswerer answerer;
  // The answerer has no answer set, so the dialog it meets is cancelled. This also takes the focus
  // away from the window and gives it back, the second way an activation could be repeated.
  QTest::keyClick(&w, Qt::Key_Escape);
  QCOMPARE(answerer.Shown("OpenText"), 1);
  BackToWindow();

  QCOMPARE(Stored(*window_, vemor::SettingControl::SourceGroup), 5);
  QCOMPARE(Stored(*window_, vemor::SettingControl::TabSlider), 5);
  QCOMPARE(Lines(w.TextNew), QStringList{"kept"});  // an activation would clear it
}

void WindowTest::tabOrderRunsOpenOnceOnArrival() {
  DialogAnswerer answerer;
  // The focus starts at KeyCorr, the last name here, so the first Tab wraps round to KeyOpenF and
  // the twelfth comes back to KeyCorr. A group appears once, as Tab stops at one of its items
  // only. RadioGroup1 and RadioGroup2 come before RadioGroup0, so the order is not that of the
  // names.
  const QStringList expected = {"KeyOpenF",    "KeyReName",   "KeyAbout",    "KeyClose",
                                "ViewText",    "TextNew",     "TrackBar1",   "RadioGroup1",
                                "RadioGroup2", "RadioGroup0", "RadioGroup3", "KeyCorr"};
  QCOMPARE(FocusedControl(), QStringLiteral("KeyCorr"));
  QStringList visited;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    // The key goes to whatever has the focus at that moment, so the widget is asked for again at
    // each step. The first step opens a dialog, and BackToWindow has to restore the focus before
    // it can be read.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    BackToWindow();
    visited << FocusedControl();
    // The open command ran once, on the arrival at KeyOpenF, and not again when its
    // dialog closed and gave the focus back, nor when the focus moved on.
    QCOMPARE(answerer.Shown("OpenText"), 1);
  }
  QCOMPARE(visited, expected);
  QCOMPARE(Lines(window_->ViewText).mid(0, 4), kCancelLines);
}

void WindowTest::backtabOntoOpenRunsIt() {
  DialogAnswerer answerer;
  window_->KeyReName->setFocus(Qt::MouseFocusReason);
  QCOMPARE(answerer.Shown("OpenText"), 0);
  // Qt delivers Shift+Tab as Key_Backtab with Shift held. KeyOpenF comes just before KeyReName in
  // the tab order, so this single step arrives at it.
  QTest::keyClick(window_->KeyReName, Qt::Key_Backtab, Qt::ShiftModifier);
  BackToWindow();
  QCOMPARE(FocusedControl(), QStringLiteral("KeyOpenF"));
  QCOMPARE(answerer.Shown("OpenText"), 1);
}

void WindowTest::escapeRunsOpenCommand_data() {
  QTest::addColumn<QString>("focused");
  QTest::newRow("KeyCorr, at start") << "KeyCorr";
  QTest::newRow("upper list") << "ViewText";
  QTest::newRow("lower list") << "TextNew";
  QTest::newRow("slider") << "TrackBar1";
  QTest::newRow("group item") << "RadioGroup0Item2";
}

void WindowTest::escapeRunsOpenCommand() {
  QFETCH(QString, focused);
  auto* control = window_->findChild<QWidget*>(focused);
  QVERIFY(control != nullptr);
  control->setFocus(Qt::MouseFocusReason);
  QCOMPARE(QApplication::focusWidget(), control);
  // A new session starts with this flag false. It is set here so that the check after the dialog
  // proves that cancelling clears it.
  window_->Session().SourceReady = true;

  DialogAnswerer answerer;
  QTest::keyClick(control, Qt::Key_Escape);
  QCOMPARE(answerer.Shown("OpenText"), 1);
  // The engine's cancel path: five lines, ending in the name in force.
  QCOMPARE(Lines(window_->ViewText),
           kCancelLines + QStringList{QFile::decodeName(vemor::DefaultSourceName().c_str())});
  QVERIFY(!window_->Session().SourceReady);
  BackToWindow();
  // The focus has to return to the very control where Escape was pressed, not to KeyOpenF, whose
  // arrival would run the command again.
  QCOMPARE(QApplication::focusWidget(), control);
  QCOMPARE(answerer.Shown("OpenText"), 1);
}

void WindowTest::escapeWithModifierDoesNothing() {
  DialogAnswerer answerer;
  for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    QTest::keyClick(window_->KeyCorr, Qt::Key_Escape, held);
  }
  QCOMPARE(answerer.Shown("OpenText"), 0);
  // The plain key shows that Escape does reach the command from this control, so the zero above is
  // due to the modifiers.
  QTest::keyClick(window_->KeyCorr, Qt::Key_Escape);
  QCOMPARE(answerer.Shown("OpenText"), 1);
}

void WindowTest::mouseClickOnOpenRunsItOnce() {
  DialogAnswerer answerer;
  QCOMPARE(FocusedControl(), QStringLiteral("KeyCorr"));
  // The press brings the focus to the button, and arriving there runs the command by itself; the
  // click that follows would run it too. Together they must open one dialog. Once the button has
  // the focus only the click counts, so the second click raises the count from 1 to 2.
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  QCOMPARE(answerer.Shown("OpenText"), 1);
  BackToWindow();
  QCOMPARE(FocusedControl(), QStringLiteral("KeyOpenF"));
  QCOMPARE(answerer.Shown("OpenText"), 1);
  // A second click, now that it has the focus, runs it again.
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  BackToWindow();
  QCOMPARE(answerer.Shown("OpenText"), 2);
}

void WindowTest::openedFileFillsViewText() {
  const QString cwd = QDir::currentPath();
  const QString path = temp_.filePath("books/tale");  // no extension: opened as typed
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  // The first word is "Привет" in code page 1251, which is the default source coding. The empty
  // line between the two words does not appear in the list: the check below expects "world"
  // straight after "Привет".
  file.write("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\r\nworld");
  file.close();

  DialogAnswerer answerer;
  answerer.answer = path;
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  QCOMPARE(answerer.Shown("OpenText"), 1);
  // The click may return while the pass is still running, so the event loop is kept turning until
  // it ends; the session and the list are read only then.
  QTRY_VERIFY(!window_->PassRunning());
  QCOMPARE(window_->Session().SourceName, QFile::encodeName(path).toStdString());
  QVERIFY(window_->Session().SourceReady);
  const QStringList lines = Lines(window_->ViewText);
  // More lines may follow the text, so only a least number is required, and the first five are
  // compared.
  QVERIFY2(lines.size() >= 5, qPrintable(lines.join('|')));
  QCOMPARE(lines.mid(0, 3),
           (QStringList{"Исходный файл: - ", path, "---------Начало текста------------"}));
  QCOMPARE(lines.mid(3, 2), (QStringList{"Привет", "world"}));
  QCOMPARE(window_->ProgressBar1->value(), 0);
  QCOMPARE(QDir::currentPath(), cwd);  // the dialog leaves the current folder alone

  // A name that does not exist is taken too.
  answerer.answer = temp_.filePath("books/missing");
  BackToWindow();
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  QTRY_VERIFY(!window_->PassRunning());
  QCOMPARE(QString::fromStdString(window_->Session().SourceName), answerer.answer);
  // For a list that is too short value(1) gives an empty string, so missing lines fail the
  // comparison instead of reading past the end.
  QCOMPARE(Lines(window_->ViewText).value(1), answerer.answer);
}

void WindowTest::openDialogSettings() {
  QFileDialog* dialog = window_->OpenText;
  QCOMPARE(dialog->parent(), window_.get());
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Открыть корректируемый файл"));
  QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // AnyFile lets the dialog accept a name that does not exist, which openedFileFillsViewText
  // depends on.
  QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
  QCOMPARE(dialog->defaultSuffix(), QString());
  QCOMPARE(dialog->nameFilters().size(), 3);
  // The filter box shows the three descriptions.
  auto* box = dialog->findChild<QComboBox*>("fileTypeCombo");
  // The box is found by the object name it has inside Qt's own dialog, so this works only while
  // the native dialog is switched off.
  QVERIFY(box != nullptr);
  QStringList shown;
  for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
  QCOMPARE(shown, (QStringList{"*.txt", "*.lit", "all Book files"}));
  QCOMPARE(box->currentIndex(), 2);
}

// Eight files are made. The filter chosen at the start, the last of three, must show six of them
// and leave out "g.doc" and the name without extension; the second filter must show only the two
// lit files. Upper and lower case in an extension make no difference.
void WindowTest::openDialogListsBookFilesInAnyCase() {
  const QString folder = temp_.filePath("case");
  QVERIFY(QDir().mkpath(folder));
  for (const char* name : {"a.txt", "B.TXT", "c.Lit", "d.LIT", "e.dok", "F.Dok", "g.doc", "h"}) {
    QFile file(folder + '/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QFileDialog* dialog = window_->OpenText;
  dialog->setDirectory(folder);
  auto* view = dialog->findChild<QListView*>("listView");
  QVERIFY(view != nullptr);
  // Rows are counted below the view's root index, because the model holds the whole file tree and
  // not just this folder. The root is read again at each call, as it changes with the folder.
  // Names are sorted so that the view's own order does not matter, and the callers retry because
  // Qt reads folders in the background.
  auto listed = [&] {
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
      names << view->model()->index(row, 0, root).data().toString();
    }
    names.sort(Qt::CaseInsensitive);
    return names;
  };
  QTRY_COMPARE(listed(), (QStringList{"a.txt", "B.TXT", "c.Lit", "d.LIT", "e.dok", "F.Dok"}));
  dialog->selectNameFilter(dialog->nameFilters().at(1));
  QTRY_COMPARE(listed(), (QStringList{"c.Lit", "d.LIT"}));
  dialog->selectNameFilter(dialog->nameFilters().at(2));
}

void WindowTest::saveDialogProposesAndAddsSuffix() {
  QFileDialog* dialog = window_->SaveName;
  QCOMPARE(dialog->parent(), window_.get());
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Файл будет сохранён как..."));
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
  QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  QVERIFY(dialog->filter() & QDir::Hidden);
  QVERIFY(dialog->isSizeGripEnabled());
  auto* box = dialog->findChild<QComboBox*>("fileTypeCombo");
  QVERIFY(box != nullptr);
  QCOMPARE(box->count(), 1);
  QCOMPARE(box->itemText(0), QStringLiteral("Литературные произведения [*.lit]"));

  DialogAnswerer answerer;
  // An existing file is taken without a question; a name without extension gains ".lit".
  const QString existing = temp_.filePath("books/old.lit");
  // The file only has to exist, so that the dialog would have a reason to ask about overwriting;
  // its contents play no part.
  QFile file(existing);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  // The first name already has an extension and is stored as typed. The second, "books/fresh", is
  // stored as "books/fresh.lit". In both cases the stored name also becomes the last line of the
  // lower list.
  for (const auto& [typed, stored] :
       {std::pair{existing, existing},
        std::pair{temp_.filePath("books/fresh"), temp_.filePath("books/fresh.lit")}}) {
    answerer.answer = typed;
    QTest::mouseClick(window_->KeyReName, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(window_->Session().TargetName), stored);
    QCOMPARE(Lines(window_->TextNew).last(), stored);
    BackToWindow();
  }
  QCOMPARE(answerer.Shown("SaveName"), 2);
  // Before any import the proposal is the default source name with "lit".
  QCOMPARE(answerer.proposed.value(0), QFile::decodeName(vemor::DefaultTargetName().c_str()));
}

void WindowTest::settingsStoredFromGroups_data() {
  // The items are all different from their group's default (2, 2, 0 and 1), so a click that stores
  // nothing cannot pass. The member column is the index into the groups array of the test below.
  QTest::addColumn<QString>("group");
  QTest::addColumn<int>("item");
  QTest::addColumn<int>("member");  // 0 SrcCode, 1 DstCode, 2 ReplMode, 3 CtrlMode
  QTest::newRow("source КОИ7") << "RadioGroup0" << 5 << 0;
  QTest::newRow("source ASCII") << "RadioGroup0" << 0 << 0;
  QTest::newRow("target ASCII") << "RadioGroup1" << 0 << 1;
  QTest::newRow("target KOI8") << "RadioGroup1" << 1 << 1;
  QTest::newRow("replacement +") << "RadioGroup2" << 3 << 2;
  QTest::newRow("control codes kept") << "RadioGroup3" << 0 << 3;
}

void WindowTest::settingsStoredFromGroups() {
  QFETCH(QString, group);
  QFETCH(int, item);
  QFETCH(int, member);
  const vemor::SettingControl groups[] = {
      vemor::SettingControl::SourceGroup, vemor::SettingControl::TargetGroup,
      vemor::SettingControl::ReplacementGroup, vemor::SettingControl::ControlGroup};
  auto stored = [&](int m) { return Stored(*window_, groups[m]); };
  int before[4];
  // The four values are kept so that the test can show that a click changes its own setting and no
  // other. With target item 0 the values go from 2, 2, 0, 1 to 2, 0, 0, 1.
  for (int m = 0; m < 4; ++m) before[m] = stored(m);
  auto* radio = window_->findChild<vemor::RadioGroup*>(group);
  QVERIFY(radio != nullptr);
  ClickItem(radio->Item(item));
  QCOMPARE(radio->ItemIndex(), item);
  for (int m = 0; m < 4; ++m) QCOMPARE(stored(m), m == member ? item : before[m]);

  // Arrow keys select the neighbouring item, and that is stored too.
  const int next = item + 1 < radio->Count() ? item + 1 : item - 1;
  // Equal left edges of the first two items mean that they stand one above the other, so the
  // vertical arrows are used. RadioGroup3 goes from item 0 to 1 with Down; RadioGroup0 at its last
  // item 5 has no next one and goes back to 4 with Left.
  const bool column = radio->Item(1)->x() == radio->Item(0)->x();
  QTest::keyClick(radio->Item(item), next > item ? (column ? Qt::Key_Down : Qt::Key_Right)
                                                 : (column ? Qt::Key_Up : Qt::Key_Left));
  QCOMPARE(radio->ItemIndex(), next);
  QCOMPARE(stored(member), next);
}

void WindowTest::sliderStoresEveryPosition() {
  QSlider* slider = window_->TrackBar1;
  slider->setFocus(Qt::MouseFocusReason);
  QList<int> stored;
  // The slot reads the stored setting, not the value the signal carries, so it passes only if the
  // window has already stored the new position when this slot runs.
  connect(slider, &QSlider::valueChanged, this,
          [&] { stored << Stored(*window_, vemor::SettingControl::TabSlider); });
  QTest::keyClick(slider, Qt::Key_End);
  QTest::keyClick(slider, Qt::Key_Home);
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Left);
  QCOMPARE(stored, (QList<int>{8, 1, 2, 3, 2}));
  // Dragging stores every position on the way.
  stored.clear();
  // The slider stands at 2 after the keys, so the first dragged position, 3, is already a change
  // and is reported. Positions reach the value during the drag only while tracking is on. Letting
  // go adds nothing, as the value is already 6.
  slider->setSliderDown(true);
  for (int position : {3, 4, 5, 6}) slider->setSliderPosition(position);
  slider->setSliderDown(false);
  QCOMPARE(stored, (QList<int>{3, 4, 5, 6}));
  QCOMPARE(Stored(*window_, vemor::SettingControl::TabSlider), 6);
}

// QProgressBar by itself ignores a value outside its range and resets when a new range no longer
// holds the current value. The port must hide both: 250 with a maximum of 100 gives 100, and
// lowering the maximum to 50 then gives 50. Steps past the end stay at the maximum.
void WindowTest::progressBarOperations() {
  vemor::WindowPort& port = window_->Port();
  QProgressBar* bar = window_->ProgressBar1;
  port.SetProgressPosition(0);
  port.SetProgressMax(3);
  for (int expected : {1, 2, 3, 3, 3}) {
    port.StepProgress();
    QCOMPARE(bar->value(), expected);
  }
  port.SetProgressMax(100);
  QCOMPARE(bar->value(), 3);
  port.SetProgressPosition(250);  // beyond the maximum: full
  QCOMPARE(bar->value(), 100);
  port.SetProgressMax(50);  // a smaller maximum keeps the bar full, not empty
  QCOMPARE(bar->value(), 50);
  port.SetProgressPosition(0);
  QCOMPARE(bar->value(), 0);
  QCOMPARE(bar->minimum(), 0);
}

void WindowTest::listSearchOnlyInTextNew() {
  vemor::WindowPort& port = window_->Port();
  for (vemor::ListId list : {vemor::ListId::ViewText, vemor::ListId::TextNew}) {
    port.AddLine(list, "\xC0\xE7\xE1\xF3\xEA\xE0");  // Азбука
    port.AddLine(list, "\xC1\xF3\xEA\xE2\xE0");      // Буква
  }
  for (QListView* list : {window_->ViewText, window_->TextNew}) {
    list->setFocus(Qt::MouseFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    for (QChar letter : QStringLiteral("Бу")) {
      // The letters are sent with their text given separately, since the search works on the text
      // of the key event. "Бу" fits only the second line, so the lower list moves from row 0 to
      // row 1, while the upper list must stay at row 0.
      QTest::sendKeyEvent(QTest::Click, list, static_cast<Qt::Key>(letter.toUpper().unicode()),
                          QString(letter), Qt::NoModifier);
    }
  }
  QCOMPARE(window_->TextNew->currentIndex().row(), 1);
  QCOMPARE(window_->ViewText->currentIndex().row(), 0);
  QCOMPARE(Lines(window_->TextNew), (QStringList{"Азбука", "Буква"}));

  // The second call meets an empty list and must change nothing; the upper list keeps its two
  // lines.
  port.ClearList(vemor::ListId::TextNew);
  port.ClearList(vemor::ListId::TextNew);
  QCOMPARE(window_->TextNew->model()->rowCount(), 0);
  QCOMPARE(window_->ViewText->model()->rowCount(), 2);
}

void WindowTest::closeButtonEndsTheProgram() {
  // The program's event loop ends when the button closes the window.
  QApplication::setQuitOnLastWindowClosed(true);
  // A timer of zero fires only once the event loop runs, so the click happens inside exec, as in
  // the real program. Clicked earlier, the window would be closed before there was a loop to end.
  QTimer::singleShot(0, window_->KeyClose,
                     [this] { QTest::mouseClick(window_->KeyClose, Qt::LeftButton); });
  // A stuck loop fails the test instead of hanging it.
  QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
  // The result is 0 when closing the last window ends the loop, and 1 when the time limit does.
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!window_->isVisible());
  QApplication::setQuitOnLastWindowClosed(false);
}

// QTEST_MAIN creates the application and runs the test class. The moc file is included after it
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
