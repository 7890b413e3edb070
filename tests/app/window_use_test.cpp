// The window under use that goes past the simple paths: long passes that must leave it
// alive and can be stopped, messages that must come into view, a dark desktop theme, a
// name completion list that must close with its dialog, and names that are not UTF-8.
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "application_setup.h"
#include "command_line.h"
#include "core/files/paths.h"
#include "dialog_answerer.h"
#include "vemor_window.h"
#include "window_helpers.h"

namespace {

// A text of about `megabytes` MB in Windows-1251, lines "строка N".
QByteArray BigText(int megabytes) {
  QByteArray text;
  text.reserve(megabytes << 20);
  for (int i = 0; text.size() < (megabytes << 20); ++i) {
    text += "\xF1\xF2\xF0\xEE\xEA\xE0 " + QByteArray::number(i) + "\r\n";
  }
  return text;
}

// Whether the last row of the list is on screen.
bool ShowsLastRow(const QAbstractItemView* list) {
  const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
  return list->viewport()->rect().contains(list->visualRect(last));
}

}  // namespace

class WindowUseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void staysAliveDuringALongPass();
  void escapeStopsTheImport();
  void closingStopsTheExportAndEndsTheWindow();
  void messagesBelowATextComeIntoView();
  void looksTheSameUnderADarkTheme();
  void nameCompletionClosesWithItsDialog();
  void droppedNameThatIsNotUtf8KeepsItsBytes();
  void fileNamedAtStartOpensAfterTheDefaults();
  void startsInTheCodeGivenOrGuessed();

 private:
  QString Path(const QString& name) const { return temp_.filePath(name); }
  QString WorkFile() const { return Path("work/temp1.tmp"); }
  void WaitForPass() { QTRY_VERIFY_WITH_TIMEOUT(!window_->PassRunning(), 60000); }

  QTemporaryDir temp_;
  QString big_;  // a text long enough that a pass over it takes a while
  std::unique_ptr<TVemor> window_;
};

void WindowUseTest::initTestCase() {
  QVERIFY(temp_.isValid());
  QVERIFY(QDir(temp_.path()).mkpath("home"));
  QVERIFY(QDir(temp_.path()).mkpath("books"));
  vemor::SetPathsForTest(QFile::encodeName(Path("work/")).toStdString(),
                         QFile::encodeName(Path("home")).toStdString());
  vemor::SetUpApplication();
  QApplication::setQuitOnLastWindowClosed(false);
  big_ = Path("books/big.txt");
  QFile file(big_);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(BigText(48));
}

void WindowUseTest::init() {
  window_ = std::make_unique<TVemor>();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void WindowUseTest::cleanup() { window_.reset(); }

// While the pass works on its own thread the window goes on handling events: timers fire,
// the bar moves, and the commands and settings are held until the pass has ended.
void WindowUseTest::staysAliveDuringALongPass() {
  int ticks = 0;
  int ticksWhileRunning = 0;
  int highestBar = 0;
  QTimer tick;
  connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (window_->PassRunning()) {
      ++ticksWhileRunning;
      highestBar = std::max(highestBar, window_->ProgressBar1->value());
      QVERIFY(!window_->KeyCorr->isEnabled());
      QVERIFY(!window_->RadioGroup0->isEnabled());
      QVERIFY(!window_->TrackBar1->isEnabled());
      QVERIFY(window_->KeyOpenF->isEnabled());  // it stops the pass
    }
  });
  tick.start(1);
  window_->OpenFile(QFile::encodeName(big_).toStdString());
  QVERIFY(window_->PassRunning());
  WaitForPass();
  tick.stop();

  QVERIFY2(ticksWhileRunning >= 3, qPrintable(QString::number(ticksWhileRunning)));
  QVERIFY(highestBar > 0);
  QCOMPARE(window_->ProgressBar1->value(), 0);
  QVERIFY(window_->KeyCorr->isEnabled());
  QVERIFY(window_->RadioGroup0->isEnabled());
  QVERIFY(window_->Session().SourceReady);
  const QStringList head = Lines(window_->ViewText).mid(0, 5);
  QCOMPARE(head.mid(3), (QStringList{"строка 0", "строка 1"}));
  QCOMPARE(ReadAll(WorkFile()).size(), QFile(big_).size());
}

void WindowUseTest::escapeStopsTheImport() {
  const QString small = Path("books/small.txt");
  QFile file(small);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("small\r\n");
  file.close();
  window_->OpenFile(QFile::encodeName(small).toStdString());
  WaitForPass();
  const QByteArray work = ReadAll(WorkFile());

  window_->OpenFile(QFile::encodeName(big_).toStdString());
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  WaitForPass();
  QVERIFY(!window_->Session().SourceReady);
  QCOMPARE(ReadAll(WorkFile()), work);
  QCOMPARE(Lines(window_->ViewText).mid(Lines(window_->ViewText).size() - 3),
           (QStringList{"", " !!! Остановлено !!!", " Рабочий файл остался прежним."}));
  QVERIFY(ShowsLastRow(window_->ViewText));
  QCOMPARE(QDir(Path("work")).entryList(QDir::Files | QDir::Hidden),
           (QStringList{"temp.lock", "temp1.tmp"}));

  // Outside a pass Escape opens the dialog, as before.
  DialogAnswerer answerer;
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  QCOMPARE(answerer.Shown("OpenText"), 1);
}

void WindowUseTest::closingStopsTheExportAndEndsTheWindow() {
  window_->OpenFile(QFile::encodeName(big_).toStdString());
  WaitForPass();
  const QString target = Path("books/big.lit");
  QFile file(target);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("precious");
  file.close();
  window_->Session().TargetName = QFile::encodeName(target).toStdString();

  QTest::mouseClick(window_->KeyCorr, Qt::LeftButton);
  QVERIFY(window_->PassRunning());
  QVERIFY(window_->close());
  QVERIFY(!window_->isVisible());
  QVERIFY(!window_->PassRunning());
  QCOMPARE(ReadAll(target), QByteArray("precious"));
  // No temporary file is left beside the target.
  for (const QString& name : QDir(Path("books")).entryList(QDir::Files | QDir::Hidden)) {
    QVERIFY2(!name.startsWith('.'), qPrintable(name));
  }
}

// A message added below a long text scrolls the list to it: the warning of the naming
// command after a preview of many lines.
void WindowUseTest::messagesBelowATextComeIntoView() {
  window_->OpenFile(QFile::encodeName(big_).toStdString());
  WaitForPass();
  window_->Session().TargetName = QFile::encodeName(Path("books/out.lit")).toStdString();
  QTest::mouseClick(window_->KeyCorr, Qt::LeftButton);
  WaitForPass();
  QVERIFY(window_->TextNew->model()->rowCount() > 1000);
  QCOMPARE(window_->TextNew->verticalScrollBar()->value(), 0);

  DialogAnswerer answerer;
  // cppcheck-suppress unreadVariable ; read by the answerer when the dialog shows
  answerer.answer = big_;  // the source's own name: the warning lines follow
  window_->activateWindow();
  QTest::mouseClick(window_->KeyReName, Qt::LeftButton);
  const QStringList lines = Lines(window_->TextNew);
  QVERIFY(lines.contains(QStringLiteral("!!! Имена файлов совпадают !!! ")));
  QCOMPARE(lines.last(), big_);
  QVERIFY(ShowsLastRow(window_->TextNew));
}

// The window sets every colour it depends on: under a dark desktop palette it looks
// exactly as under the standard one.
void WindowUseTest::looksTheSameUnderADarkTheme() {
  window_->Port().AddLine(vemor::ListId::ViewText, "\xD2\xE5\xEA\xF1\xF2");
  const QImage standard = window_->grab().toImage();
  window_.reset();

  const QPalette before = QApplication::palette();
  QPalette dark(QColor(53, 53, 53), QColor(35, 35, 35));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Base, QColor(25, 25, 25));
  QApplication::setPalette(dark);
  window_ = std::make_unique<TVemor>();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  window_->Port().AddLine(vemor::ListId::ViewText, "\xD2\xE5\xEA\xF1\xF2");
  const QImage themed = window_->grab().toImage();
  QApplication::setPalette(before);

  QCOMPARE(themed.size(), standard.size());
  QVERIFY(themed == standard);
  QCOMPARE(window_->KeyOpenF->palette().color(QPalette::ButtonText).lightness() < 100, true);
  QCOMPARE(window_->StaticText1->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// Typing a name lets the dialog's completion list come up; Enter takes the name and closes
// the dialog, and the list must not stay over the window to eat the next click.
void WindowUseTest::nameCompletionClosesWithItsDialog() {
  QFile file(Path("books/tale.txt"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("tale\r\n");
  file.close();
  QPointer<QWidget> popup;
  QTimer::singleShot(0, window_->OpenText, [&] {
    auto* edit = window_->OpenText->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    QTest::keyClicks(edit, Path("books/ta"));
    QCompleter* completer = edit->completer();
    QVERIFY(completer != nullptr);
    QTRY_VERIFY(completer->popup()->isVisible());
    popup = completer->popup();
    edit->setText(Path("books/tale.txt"));
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    if (window_->OpenText->isVisible()) QTest::keyClick(edit, Qt::Key_Return);
  });
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  QVERIFY(popup);
  QVERIFY(!popup->isVisible());
  QVERIFY(QApplication::activePopupWidget() == nullptr);
  WaitForPass();
  QCOMPARE(QString::fromStdString(window_->Session().SourceName), Path("books/tale.txt"));
}

// A Windows-1251 name ("книга.txt") dropped from a file manager opens under its own bytes.
void WindowUseTest::droppedNameThatIsNotUtf8KeepsItsBytes() {
  const QByteArray folder = QFile::encodeName(Path("books"));
  const QByteArray name = folder + "/\xEA\xED\xE8\xE3\xE0.txt";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(name.constData(), "wb"), &std::fclose);
    QVERIFY(f != nullptr);
    QVERIFY(std::fputs("\xEA\xED\xE8\xE3\xE0\r\n", f.get()) >= 0);
  }
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/uri-list"), "file://" + name.toPercentEncoding("/") + "\r\n");
  QDragEnterEvent enter(QPoint(400, 150), Qt::CopyAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(400, 150), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);
  WaitForPass();
  QCOMPARE(QByteArray::fromStdString(window_->Session().SourceName), name);
  QVERIFY(window_->Session().SourceReady);
  QCOMPARE(Lines(window_->ViewText).value(3), QStringLiteral("книга"));
  QCOMPARE(std::remove(name.constData()), 0);
}

// `vemor FILE`: the name is handed over before the window's first activation, whose
// defaults must not undo the import.
void WindowUseTest::fileNamedAtStartOpensAfterTheDefaults() {
  window_.reset();
  const QString path = Path("books/start.txt");
  WriteAll(path, "start\r\n");
  window_ = std::make_unique<TVemor>();
  window_->OpenAtStart(QFile::encodeName(path).toStdString());
  QVERIFY(!window_->PassRunning());  // not yet: the activation comes first
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  WaitForPass();
  QVERIFY(window_->Session().SourceReady);
  QCOMPARE(QString::fromStdString(window_->Session().SourceName), path);
  QCOMPARE(Lines(window_->ViewText).value(3), QStringLiteral("start"));
}

// `vemor --from ENC FILE` starts the window with ENC selected in the source group, and
// `vemor FILE` with the code the guess over FILE is sure of, where it is one of the six;
// else the group keeps its default (1251). The file opens in the code selected.
void WindowUseTest::startsInTheCodeGivenOrGuessed() {
  window_.reset();
  const QByteArray book = QFile::encodeName(Path("books/book866.txt"));  // an 866 book
  QVERIFY(QFile::copy(VEMOR_SAMPLE, Path("books/book866.txt")));
  const QByteArray utf8 = QFile::encodeName(Path("books/utf8.txt"));
  WriteAll(Path("books/utf8.txt"), "Сказка о старом тексте\n");
  enum Shown : std::uint8_t { Nothing, TheText, OtherLetters };
  struct Case {
    QList<QByteArray> args;
    int item;     // selected in the source group
    Shown shown;  // by the view's first line of text
  };
  const Case cases[] = {
      {{book}, 0, TheText},
      {{"--", book}, 0, TheText},
      {{book, "--from=auto"}, 0, TheText},
      {{"--from", "koi8", book}, 1, OtherLetters},  // as asked, however it reads
      {{utf8}, 2, OtherLetters},                    // no window code: the default
      {{"--from", "gost"}, 4, Nothing},
  };
  const QString text = "Сказка о старом тексте";
  for (const Case& c : cases) {
    QList<QByteArray> args = c.args;
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    const vemor::cli::Start start = vemor::cli::ChooseStart(argv);
    QVERIFY(start.window);
    // As main starts it.
    window_ = std::make_unique<TVemor>();
    if (start.source) window_->SelectSourceAtStart(*start.source);
    if (start.file) window_->OpenAtStart(*start.file);
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    WaitForPass();
    QCOMPARE(window_->RadioGroup0->ItemIndex(), c.item);
    QCOMPARE(Stored(*window_, vemor::SettingControl::SourceGroup), c.item);
    if (c.shown != Nothing) {
      QVERIFY(window_->Session().SourceReady);
      QCOMPARE(Lines(window_->ViewText).value(3) == text, c.shown == TheText);
    }
    window_.reset();
  }
  // A code that the window lacks is the command line's to refuse.
  QList<QByteArray> args = {"--from", "utf8", book};
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  QVERIFY(!vemor::cli::ChooseStart(argv).window);
}

QTEST_MAIN(WindowUseTest)
#include "window_use_test.moc"
