// Whole tasks through the real window and its real dialogs: a file from a drop or the
// open dialog, a target name from the save dialog, and the recoded file on disk.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "application_setup.h"
#include "core/files/paths.h"
#include "dialog_answerer.h"
#include "vemor_window.h"
#include "window_helpers.h"

namespace {

// Offers the data to the window as a drag from a file manager would, then drops it.
// Returns whether the window accepted the drag.
bool DragAndDrop(QWidget* window, QMimeData* data) {
  const QPoint at(400, 150);
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  // A refused drag ends the gesture here, so no drop is sent. A true result therefore needs both
  // events accepted; sendEvent delivers synchronously, which is why the flags can be read straight
  // after each call.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

}  // namespace

// Each test, and each data row, gets a fresh window from init(), while the scratch folder lasts
// for the whole run. Files written by one test are still there for the next, so every test writes
// the sources it reads.
class WorkflowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup() { window_.reset(); }

  void droppedFileIsOpenedWithTheSettingsInForce();
  void otherDropsAreIgnored_data();
  void otherDropsAreIgnored();
  void openNameAndExportThroughTheDialogs();

 private:
  QString Path(const QString& name) const { return temp_.filePath(name); }
  QString WorkFile() const { return Path("work/temp1.tmp"); }

  QTemporaryDir temp_;
  std::unique_ptr<TVemor> window_;
};

// Runs once, before any window exists, so that the first window already sees the scratch paths.
// The "work" folder is not made here, unlike the other two: the program has to create it before
// WorkFile() can be read.
void WorkflowTest::initTestCase() {
  QVERIFY(temp_.isValid());
  QVERIFY(QDir(temp_.path()).mkpath("home"));
  QVERIFY(QDir(temp_.path()).mkpath("books"));
  vemor::SetPathsForTest(QFile::encodeName(Path("work/")).toStdString(),
                         QFile::encodeName(Path("home")).toStdString());
  vemor::SetUpApplication();
  QApplication::setQuitOnLastWindowClosed(false);
}

void WorkflowTest::init() {
  window_ = std::make_unique<TVemor>();
  // The first activation applies the window's defaults, so a test that changed settings earlier
  // could have them undone.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  // Qt hands no drag to a widget without this flag, and then the tests for ignored drops would
  // pass without reaching the window's own check.
  QVERIFY(window_->acceptDrops());
}

void WorkflowTest::droppedFileIsOpenedWithTheSettingsInForce() {
  const QString path = Path("books/dropped.txt");
  WriteAll(path, "\x8F\xE0\xA8\xA2\xA5\xE2\t!\r\n");  // "Привет" in code page 866
  // The settings come before the drop, because the drop itself starts the import.
  ClickItem(window_->RadioGroup0->Item(0));           // "ASCII (866)"
  ClickItem(window_->RadioGroup3->Item(0));           // "Не менять": the tab stays

  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(path)});
  std::unique_ptr<QMimeData> owner(data);
  QVERIFY(DragAndDrop(window_.get(), data));
  // The pass runs beside the event loop; this wait keeps events flowing, and the session, list and
  // work file are compared only once it has ended.
  QTRY_VERIFY(!window_->PassRunning());

  QCOMPARE(QString::fromStdString(window_->Session().SourceName), path);
  QVERIFY(window_->Session().SourceReady);
  // Three heading rows come before the text. The kept tab is shown as the visible sign U+2409,
  // while the work file below holds the real tab byte.
  QCOMPARE(Lines(window_->ViewText),
           (QStringList{"Исходный файл: - ", path, "---------Начало текста------------",
                        QString::fromUtf8("Привет\u2409!")}));
  // The work file is in Windows-1251: 0x8F, "П" in code page 866, has become 0xCF.
  QCOMPARE(ReadAll(WorkFile()), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\t!\r\n"));
}

void WorkflowTest::otherDropsAreIgnored_data() {
  QTest::addColumn<QList<QUrl>>("urls");
  QTest::addColumn<QString>("text");
  const QUrl a = QUrl::fromLocalFile(Path("books/a.txt"));
  const QUrl b = QUrl::fromLocalFile(Path("books/b.txt"));
  QTest::newRow("two files") << QList<QUrl>{a, b} << QString();
  QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(Path("books"))} << QString();
  QTest::newRow("text") << QList<QUrl>{} << QStringLiteral("some words");
  QTest::newRow("remote file") << QList<QUrl>{QUrl("https://books.example/a.txt")} << QString();
  QTest::newRow("missing file") << QList<QUrl>{QUrl::fromLocalFile(Path("books/none.txt"))}
                                << QString();
}

void WorkflowTest::otherDropsAreIgnored() {
  QFETCH(QList<QUrl>, urls);
  QFETCH(QString, text);
  // Both files must exist, so that the "two files" row is refused for their number and not because
  // they are missing.
  WriteAll(Path("books/a.txt"), "a");
  WriteAll(Path("books/b.txt"), "b");
  const std::string sourceBefore = window_->Session().SourceName;

  std::unique_ptr<QMimeData> data(new QMimeData);
  // Only the filled column is set, so the "text" row offers no list of URLs at all.
  if (!urls.isEmpty()) data->setUrls(urls);
  if (!text.isEmpty()) data->setText(text);
  QVERIFY(!DragAndDrop(window_.get(), data.get()));
  // A drop that arrives without an accepted drag is ignored too.
  QDropEvent drop(QPointF(400, 150), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);

  QCOMPARE(window_->Session().SourceName, sourceBefore);
  QVERIFY(!window_->Session().SourceReady);
  QVERIFY(Lines(window_->ViewText).isEmpty());
}

void WorkflowTest::openNameAndExportThroughTheDialogs() {
  const QString source = Path("books/tale.txt");
  const QString target = Path("books/tale-866.lit");
  WriteAll(source, "\xF0\xD2\xC9\xD7\xC5\xD4\r\n\r\n\xED\xC9\xD2\r\n");  // KOI8-R: Привет / Мир
  DialogAnswerer answerer;

  ClickItem(window_->RadioGroup0->Item(1));  // source "KOI8-Р "
  // The answer is set before the click, since the click brings up the dialog that takes it.
  answerer.answer = source;
  QTest::mouseClick(window_->KeyOpenF, Qt::LeftButton);
  QCOMPARE(answerer.Shown("OpenText"), 1);
  QTRY_VERIFY(!window_->PassRunning());
  QCOMPARE(Lines(window_->ViewText).mid(3), (QStringList{"Привет", "Мир"}));
  // The blank line of the source is dropped on import: two line ends in a row become one.
  QCOMPARE(ReadAll(WorkFile()), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xCC\xE8\xF0\r\n"));

  window_->activateWindow();
  answerer.answer = target;
  QTest::mouseClick(window_->KeyReName, Qt::LeftButton);
  QCOMPARE(answerer.Shown("SaveName"), 1);
  // The proposal is the source's name with .lit as its ending. The answer differs from it, so the
  // next check shows that the dialog's name was taken.
  QCOMPARE(answerer.proposed.value(0), Path("books/tale.lit"));
  QCOMPARE(QString::fromStdString(window_->Session().TargetName), target);

  window_->activateWindow();
  ClickItem(window_->RadioGroup1->Item(0));  // target "ASCII (866)"
  QTest::mouseClick(window_->KeyCorr, Qt::LeftButton);
  // Without this check the wait below would also succeed if the export had never started.
  QVERIFY(window_->PassRunning());
  QTRY_VERIFY(!window_->PassRunning());

  QCOMPARE(ReadAll(target), QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2\r\n\x8C\xA8\xE0\r\n"));
  QCOMPARE(Lines(window_->ViewText), (QStringList{"", " !!! Поздравляю !!!", "", " Ваш файл :", "",
                                                  target, "", " Был успешно записан :-) :"}));
  // The preview shows the 866 bytes read as Windows-1251.
  QCOMPARE(Lines(window_->TextNew).size(), 2);
  // For example, "П" is written as 0x8F, which Windows-1251 reads as "Џ".
  QCOMPARE(Lines(window_->TextNew).at(0), QStringLiteral("ЏаЁўҐв"));
  QCOMPARE(window_->ProgressBar1->value(), 0);
}

QTEST_MAIN(WorkflowTest)
#include "workflow_test.moc"
