// The window's commands, as the engine carries them out. Each window handler of the
// same name calls the function here with the window's port.
#pragma once

#include <string>

#include "controller/window_port.h"

namespace vemor {

// "Открыть файл": the open dialog, then the import pass into the work file.
void KeyOpenFClick(WindowPort& window);
// Its first half, for a window that runs the pass on another thread: clears ViewText and
// runs the open dialog. True when a file was chosen (ImportPass comes next); a cancel is
// reported here.
bool ChooseSource(WindowPort& window);
// A file given to the window (dropped on it, or named when the program starts): taken as
// if chosen in the open dialog; ImportPass comes next.
void TakeSource(WindowPort& window, const std::string& fileName);
// TakeSource followed by the import pass.
void OpenDroppedFile(WindowPort& window, const std::string& fileName);
// "Переименовать файл": proposes and asks for the target name.
void KeyReNameClick(WindowPort& window);
// "Процесс коррекции": the export pass from the work file to the target.
void KeyCorrClick(WindowPort& window);
// "О проекте": the About text in both lists.
void KeyAboutClick(WindowPort& window);

}  // namespace vemor
