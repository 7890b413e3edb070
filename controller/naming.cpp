#include "controller/naming.h"

#include "controller/app_state.h"
#include "controller/commands.h"
#include "core/files/file_io.h"
#include "controller/messages.h"
#include "core/files/paths.h"

namespace vemor {

std::string ProposeTargetName(const std::string& sourceName) {
  if (sourceName.empty()) return DefaultTargetName();
  // Folder names may hold dots (hidden folders always do); only the file name counts.
  std::size_t slash = sourceName.find_last_of('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = sourceName.find('.', nameStart);
  if (dot == std::string::npos) return sourceName + ".lit";
  return sourceName.substr(0, dot + 1) + "lit";
}

void KeyReNameClick(WindowPort& window) {
  std::string name = ProposeTargetName(AppState.SourceName);
  if (window.RunSaveDialog(name)) {
    AppState.TargetName = name;
    // The same file may go by other names: through a linked folder, a relative path.
    if (SameFile(AppState.SourceName, AppState.TargetName)) {
      AddTexts(window, ListId::TextNew,
               {"", "!!!      Осторожно         !!! ", "!!! Имена файлов совпадают !!! "});
    }
    AddTexts(window, ListId::TextNew, {"", "Будет сохранён файл: - "});
  } else {
    AddTexts(window, ListId::TextNew,
             {"", " !!! Осторожно !!!", " Файл выбран не был! Предыдущее значение:"});
  }
  if (AppState.TargetName.empty()) AppState.TargetName = DefaultTargetName();
  AddText(window, ListId::TextNew, "");
  AddName(window, ListId::TextNew, AppState.TargetName);
}

}  // namespace vemor
