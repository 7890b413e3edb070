#include <QApplication>

#include "application_setup.h"
#include "vemor_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  vemor::SetUpApplication();
  TVemor window;  // sets Vemor and shows itself
  return QApplication::exec();
}
