#include "core/files/naming.h"
#include "controller/controller.h"
#include "controller/messages.h"
#include "core/files/file_io.h"
#include "core/files/paths.h"

namespace vemor {

void Controller::KeyReNameClick() {
  Session& s = session_;
  std::string name = ProposeTargetName(s.SourceName);
  if (window_.RunSaveDialog(name)) {
    s.TargetName = name;
    // The same file may go by other names: through a linked folder, a relative path.
    if (SameFile(s.SourceName, s.TargetName)) {
      AddTexts(window_, ListId::TextNew,
               {"", "!!!      Осторожно         !!! ", "!!! Имена файлов совпадают !!! "});
    }
    AddTexts(window_, ListId::TextNew, {"", "Будет сохранён файл: - "});
  } else {
    AddTexts(window_, ListId::TextNew,
             {"", " !!! Осторожно !!!", " Файл выбран не был! Предыдущее значение:"});
  }
  if (s.TargetName.empty()) s.TargetName = DefaultTargetName();
  AddText(window_, ListId::TextNew, "");
  AddName(window_, ListId::TextNew, s.TargetName);
}

}  // namespace vemor
