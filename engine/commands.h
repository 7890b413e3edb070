// The window's commands, as the engine carries them out. Each window handler of the
// same name calls the function here with the window's port.
#pragma once

#include <string>

#include "window_port.h"

namespace vemor {

// "Открыть файл": the open dialog, then the import pass into the work file.
void KeyOpenFClick(WindowPort& window);
// A file dropped on the window: opened as if it had been chosen in the open dialog.
void OpenDroppedFile(WindowPort& window, const std::string& fileName);
// "Переименовать файл": proposes and asks for the target name.
void KeyReNameClick(WindowPort& window);
// "Процесс коррекции": the export pass from the work file to the target.
void KeyCorrClick(WindowPort& window);
// "О проекте": the About text in both lists.
void KeyAboutClick(WindowPort& window);

}  // namespace vemor
