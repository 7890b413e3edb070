// What start-up sets on the application object before the window is created.
#pragma once

#include <QString>

namespace vemor {

// "Корректор - Перекодировщик": the program's name for the task bar.
QString ApplicationTitle();

// The application title, the icon and the font substitutions. Call once, after the
// QApplication exists and before the window is made.
void SetUpApplication();

}  // namespace vemor
