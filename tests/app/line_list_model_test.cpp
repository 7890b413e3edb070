// The preview lists' model: Windows-1251 lines in, readable text out, in batches.
#include <QSignalSpy>
#include <QSize>
#include <QtTest>
#include <vector>

#include "line_list_model.h"

using vemor::LineListModel;

class LineListModelTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesWindows1251_data();
  void decodesWindows1251();
  void batchIsOneInsertion();
  void emptyLinesAndClear();
  void longLineShowsItsStartOnly();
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
  QCOMPARE(model.Line(0), bytes.toStdString());
}

void LineListModelTest::batchIsOneInsertion() {
  LineListModel model;
  model.Append("first");
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  const std::string bytes =
      "\xCE\xE4\xE8\xED"
      "two"
      "three";
  const std::vector<std::size_t> ends = {4, 4, 7, 12};  // "Один"-like, empty, "two", "three"
  model.AppendBatch(bytes, ends);

  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted[0][1].toInt(), 1);
  QCOMPARE(inserted[0][2].toInt(), 4);
  QCOMPARE(model.rowCount(), 5);
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << model.index(row).data().toString();
  QCOMPARE(rows, QStringList({"first", "Один", "", "two", "three"}));

  model.AppendBatch(bytes, {});
  QCOMPARE(inserted.count(), 1);  // nothing to insert, no signal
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
  LineListModel model;
  std::string line(LineListModel::kShownBytes + 1000, '\xE0');
  line.back() = 'z';
  model.Append(line);
  const QString shown = model.index(0).data().toString();
  QCOMPARE(shown.size(), qsizetype(LineListModel::kShownBytes));
  QCOMPARE(shown.front(), QChar(u'а'));
  QCOMPARE(model.Line(0), line);  // the whole line stays stored
}

QTEST_GUILESS_MAIN(LineListModelTest)
#include "line_list_model_test.moc"
