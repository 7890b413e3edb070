// In a Russian session the standard file dialogs speak Russian like the window: start-up
// loads Qt's own translations for the user's locale. The locale comes from the
// environment, as in a real session, and is set before the application exists.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "application_setup.h"

namespace {

// The texts of a file dialog as the window makes it (Qt's own dialog, not the desktop's).
struct DialogTexts {
  QString accept;
  QString cancel;
  QString nameLabel;
};

DialogTexts OpenDialogTexts() {
  QFileDialog dialog;
  dialog.setOptions(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
  if (box == nullptr || label == nullptr) return {};
  const QPushButton* accept = box->button(QDialogButtonBox::Open);
  if (accept == nullptr) accept = box->button(QDialogButtonBox::Ok);
  const QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
  if (accept == nullptr || cancel == nullptr) return {};
  return {accept->text(), cancel->text(), label->text()};
}

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void fileDialogSpeaksTheSessionLanguage();
};

void TranslationTest::fileDialogSpeaksTheSessionLanguage() {
  QCOMPARE(QLocale::system().language(), QLocale::Russian);

  // Before start-up Qt speaks English whatever the session, so the check below tells
  // the loaded translations apart from Qt's defaults.
  const DialogTexts before = OpenDialogTexts();
  QCOMPARE(before.cancel, QStringLiteral("Cancel"));
  QCOMPARE(before.accept, QStringLiteral("&Open"));

  vemor::SetUpApplication();
  const DialogTexts after = OpenDialogTexts();
  QCOMPARE(after.cancel, QStringLiteral("Отмена"));
  QCOMPARE(after.accept, QStringLiteral("&Открыть"));
  QCOMPARE(after.nameLabel, QStringLiteral("&Имя файла:"));

  // A second start-up (the window tests make one per case) adds nothing.
  vemor::SetUpApplication();
  QCOMPARE(OpenDialogTexts().cancel, QStringLiteral("Отмена"));
}

int main(int argc, char* argv[]) {
  // A Russian session: LANGUAGE would take precedence over LC_ALL for messages. The
  // locale need not be installed on the machine, as Qt reads the names themselves.
  qputenv("LC_ALL", "ru_RU.UTF-8");
  qunsetenv("LANGUAGE");
  QApplication app(argc, argv);
  TranslationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "translation_test.moc"
