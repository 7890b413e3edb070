#include "application_setup.h"

#include <QApplication>
#include <QFont>

#include "vemor_icon.h"

namespace vemor {

QString ApplicationTitle() { return QStringLiteral("Корректор - Перекодировщик"); }

void SetUpApplication() {
  // The title goes in as the application name, not the display name: Qt appends a set
  // display name to every window title on X11, and the window's title must stay as it is.
  // The display name still reads the application name, and so does the task bar (via the
  // window class).
  QApplication::setApplicationName(ApplicationTitle());
  QGuiApplication::setDesktopFileName(QStringLiteral("vemor"));
  QApplication::setWindowIcon(VemorIcon());

  // The window's fonts by their design names. Liberation Mono has the metrics of
  // Courier New, so the lines and the group items keep their widths.
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

}  // namespace vemor
