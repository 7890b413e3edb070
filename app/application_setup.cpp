#include "application_setup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "vemor_icon.h"

namespace vemor {

QString ApplicationTitle() { return QStringLiteral("Корректор - Перекодировщик"); }

void SetUpApplication() {
  // The title goes in as the application name, not the display name: Qt appends a set
  // display name to every window title on X11, and the window's title must stay as it is.
  // The display name still reads the application name, and so does the task bar (via the
  // window class).
  QApplication::setApplicationName(ApplicationTitle());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.vemor"));
  QApplication::setWindowIcon(VemorIcon());

  // The window's fonts by their design names. Liberation Mono has the metrics of
  // Courier New, so the lines and the group items keep their widths.
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));

  // Qt's own texts (the file dialogs and their buttons) in the user's language, from
  // Qt's translations ("qt" brings in "qtbase"); once, however often this is called.
  // Without them, or in an English session, they stay in English.
  const QString translatorName = QStringLiteral("QtTranslations");
  if (qApp->findChild<QTranslator*>(translatorName, Qt::FindDirectChildrenOnly) == nullptr) {
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(translatorName);
    if (translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
    }
  }
}

}  // namespace vemor
