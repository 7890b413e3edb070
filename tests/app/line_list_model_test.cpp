// The preview lists' model: Windows-1251 lines in, readable text out; a text read back
// from its file between the list's own lines; a file cut or replaced underneath.
#include <fcntl.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "line_list_model.h"
#include "core/text/text_file.h"

using vemor::LineIndex;
using vemor::LineListModel;
using vemor::TextFile;

namespace {

QStringList Rows(const LineListModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << model.index(row).data().toString();
  return rows;
}

// A text file of the work file's form and the index its pass would have recorded.
struct Text {
  std::string path;
  std::shared_ptr<LineIndex> index = std::make_shared<LineIndex>();

  Text(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
      : path(dir.filePath(QString::fromStdString(name)).toStdString()) {
    std::ofstream(path, std::ios::binary) << bytes;
    for (std::size_t pos = 0; pos < bytes.size(); pos = bytes.find("\r\n", pos) + 2) {
      index->Add(pos);
    }
    index->SetTextEnd(bytes.size() - 2);
  }
  std::shared_ptr<const TextFile> Open() const {
    return std::make_shared<TextFile>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), index);
  }
};

}  // namespace

class LineListModelTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesWindows1251_data();
  void decodesWindows1251();
  void emptyLinesAndClear();
  void longLineShowsItsStartOnly();
  void textBetweenTheListsOwnLines();
  void textTakenInAtOnceThenInBatches();
  void fileCutOrReplacedUnderneath();
  void rowsPastTheViewsLimitAreCounted();
  void searchFindsWhatTheLinesShow();
};

void LineListModelTest::decodesWindows1251_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("Latin") << QByteArray("Tale 42!") << QStringLiteral("Tale 42!");
  QTest::newRow("Cyrillic А..я") << QByteArray("\xC0\xC1\xDF\xE0\xFF") << QStringLiteral("АБЯая");
  QTest::newRow("Ё and ё") << QByteArray("\xA8\xB8") << QStringLiteral("Ёё");
  QTest::newRow("dashes and quotes") << QByteArray("\x96\x97\xAB\xBB") << QStringLiteral("–—«»");
  QTest::newRow("control bytes") << QByteArray("a\x01\x09\x1F", 4)
                                 << QStringLiteral("a\u2401\u2409\u241F");
  QTest::newRow("NUL") << QByteArray("\0x", 2) << QStringLiteral("\u2400x");
  QTest::newRow("DEL") << QByteArray("\x7F") << QStringLiteral("\u2421");
}

void LineListModelTest::decodesWindows1251() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  LineListModel model;
  model.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), shown);
  QCOMPARE(model.data(model.index(0), Qt::AccessibleTextRole).toString(), shown);
  QCOMPARE(model.Line(0), bytes.toStdString());
}

void LineListModelTest::emptyLinesAndClear() {
  LineListModel model;
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.Clear();
  QCOMPARE(model.rowCount(), 0);
  model.Append("");
  model.Append("");
  QCOMPARE(model.rowCount(), 2);
  QCOMPARE(model.index(1).data().toString(), QString());
  QCOMPARE(model.index(0).data(Qt::SizeHintRole).toSize().height(), LineListModel::kRowHeight);
  model.Clear();
  QCOMPARE(model.rowCount(), 0);
  QCOMPARE(reset.count(), 2);
  model.Append("after");
  QCOMPARE(model.index(0).data().toString(), QStringLiteral("after"));
}

void LineListModelTest::longLineShowsItsStartOnly() {
  QTemporaryDir dir;
  std::string line(LineListModel::kShownBytes + 1000, '\xE0');
  line.back() = 'z';
  const Text text(dir, "long", line + "\r\nnext\r\n");
  LineListModel model;
  model.Append(line);
  model.ShowText(text.Open());
  model.TextReady(2);
  for (int row : {0, 1}) {
    const QString shown = model.index(row).data().toString();
    QCOMPARE(shown.size(), qsizetype(LineListModel::kShownBytes));
    QCOMPARE(shown.front(), QChar(u'а'));
    QCOMPARE(model.Line(row), line);  // the whole line stays within reach
  }
  QCOMPARE(model.index(2).data().toString(), QStringLiteral("next"));
}

void LineListModelTest::textBetweenTheListsOwnLines() {
  QTemporaryDir dir;
  const Text text(dir, "work", "\r\n\xCE\xE4\xE8\xED\r\nx\ty\r\n");  // "", "Один", "x<TAB>y"
  LineListModel model;
  QSignalSpy messages(&model, &LineListModel::MessagesAdded);
  model.Append("head");
  model.ShowText(text.Open());
  QCOMPARE(model.rowCount(), 1);  // nothing of the text is announced yet
  model.TextReady(3);
  model.Append("tail");
  QCOMPARE(Rows(model), (QStringList{"head", "", "Один", "x\u2409y", "tail"}));
  QCOMPARE(model.Line(2), std::string("\xCE\xE4\xE8\xED"));
  QCOMPARE(messages.count(), 1);  // the tail line comes below the text

  model.Clear();
  model.Append("alone");
  QCOMPARE(Rows(model), QStringList{"alone"});
  QCOMPARE(messages.count(), 1);  // no text above it
}

void LineListModelTest::textTakenInAtOnceThenInBatches() {
  QTemporaryDir dir;
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  const Text text(dir, "work", bytes);
  LineListModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.ShowText(text.Open());
  model.TextReady(10);
  QCOMPARE(model.rowCount(), 10);  // the first lines show at once
  model.TextReady(40);
  model.TextReady(70);
  QCOMPARE(model.rowCount(), 10);  // later ones wait for the next turn of the view
  QTRY_COMPARE(model.rowCount(), 70);
  QCOMPARE(inserted.count(), 2);
  model.TextReady(100);
  model.FlushText();
  QCOMPARE(model.rowCount(), 100);
  QCOMPARE(model.index(99).data().toString(), QStringLiteral("line 99"));
  QCOMPARE(inserted.count(), 3);
}

void LineListModelTest::fileCutOrReplacedUnderneath() {
  QTemporaryDir dir;
  const Text text(dir, "work", "first line\r\nsecond line\r\nthird line\r\n");
  LineListModel model;
  model.ShowText(text.Open());
  model.TextReady(3);

  // Another program writes a new file under the name: the list keeps its own.
  const Text other(dir, "other", "something else entirely\r\n");
  QCOMPARE(std::rename(other.path.c_str(), text.path.c_str()), 0);
  QCOMPARE(Rows(model), (QStringList{"first line", "second line", "third line"}));

  // The file itself is cut short: what is gone shows empty, and nothing breaks.
  const int fd = ::open((dir.path() + "/cut").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
  QVERIFY(fd >= 0);
  QCOMPARE(::write(fd, "first line\r\nsecond line\r\nthird line\r\n", 37), ssize_t(37));
  auto cut = std::make_shared<TextFile>(::dup(fd), text.index);
  LineListModel cutModel;
  cutModel.ShowText(cut);
  cutModel.TextReady(3);
  QCOMPARE(::ftruncate(fd, 17), 0);
  ::close(fd);
  QCOMPARE(Rows(cutModel), (QStringList{"first line", "secon", ""}));
}

void LineListModelTest::rowsPastTheViewsLimitAreCounted() {
  QTemporaryDir dir;
  std::string bytes;
  for (int i = 0; i < 50; ++i) bytes += std::to_string(i) + "\r\n";
  const Text text(dir, "work", bytes);
  LineListModel model(nullptr, 20);  // room for 20 rows, half of them kept for messages
  model.Append("head");
  model.ShowText(text.Open());
  model.TextReady(30);
  QCOMPARE(model.rowCount(), 1 + 9 + 1);
  QCOMPARE(model.LinesLeftOut(), std::size_t(21));
  QCOMPARE(model.index(9).data().toString(), QStringLiteral("8"));
  QVERIFY(model.index(10).data().toString().contains(QStringLiteral("21")));

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.TextReady(50);
  model.FlushText();
  QCOMPARE(model.LinesLeftOut(), std::size_t(41));
  QCOMPARE(changed.count(), 1);
  model.Append("message");
  QCOMPARE(model.rowCount(), 12);
  QCOMPARE(model.index(11).data().toString(), QStringLiteral("message"));
}

// The search reads the text block by block; it must find what a search through the shown
// lines, one by one, finds: any letter case, the list's own lines, from any row, wrapping.
void LineListModelTest::searchFindsWhatTheLinesShow() {
  QTemporaryDir dir;
  // "Альфа", "бета", "БЕТОН", "ёлка", "x<TAB>y", "Ёж", "", "beta"
  const Text text(dir, "work",
                  "\xC0\xEB\xFC\xF4\xE0\r\n\xE1\xE5\xF2\xE0\r\n\xC1\xC5\xD2\xCE\xCD\r\n"
                  "\xB8\xEB\xEA\xE0\r\nx\ty\r\n\xA8\xE6\r\n\r\nbeta\r\n");
  LineListModel model;
  model.Append("\xC1\xE5\xE3");  // "Бег", above the text
  model.ShowText(text.Open());
  model.TextReady(8);
  model.Append("tail beta");
  const QStringList prefixes = {"б", "БЕТ", "бетон", "Ё", "ёж", "x\u2409", "BETA", "t", "z", "а"};
  for (const QString& prefix : prefixes) {
    for (int from = 0; from < model.rowCount(); ++from) {
      const QModelIndex start = model.index(from);
      QCOMPARE(model.match(start, Qt::DisplayRole, prefix),
               model.QAbstractListModel::match(start, Qt::DisplayRole, prefix));
    }
  }
  QCOMPARE(model.match(model.index(2), Qt::DisplayRole, QStringLiteral("бет")).value(0).row(), 2);
  QCOMPARE(model.match(model.index(4), Qt::DisplayRole, QStringLiteral("бет")).value(0).row(), 2);
}

QTEST_GUILESS_MAIN(LineListModelTest)
#include "line_list_model_test.moc"
