/*
 * Turns window commands into changes of the session and into passes. Choosing a source or asking
 * for an export returns a pass without running it, or nothing once the refusal has been shown in a
 * list. The caller runs the pass and then calls the end it returns, on the window's thread.
 * KeyOpenFClick, OpenFile and Export do both steps at once through RunHere.
 */
#include "controller/controller.h"

#include "controller/messages.h"
#include "core/files/paths.h"

namespace vemor {

void Controller::FormActivate() {
  Session& s = session_;
  s.settings = Settings{};
  window_.SetProgressPosition(0);
  window_.SetProgressMax(223);
  s.SourceName = DefaultSourceName();
  // The bar runs once through the 224 source bytes of the code tables, as it always has
  // at start; the tables themselves are built into the program.
  for (int value = 0x20; value <= 0xFF; ++value) window_.StepProgress();
  s.SourceReady = false;
  window_.ClearList(ListId::TextNew);
  window_.SetProgressPosition(0);
  s.WorkDir = WorkFolder();
}

void Controller::SetControlValue(SettingControl control, int value) {
  ApplyControlValue(session_.settings, control, value);
}

// The dialog fills a local string, so a cancel leaves the previous SourceName to be shown.
// SourceReady is cleared all the same, so an export is refused after a cancel even if an earlier
// import had succeeded.
std::optional<Pass> Controller::ChooseSource() {
  window_.ClearList(ListId::ViewText);
  std::string chosen;
  if (!window_.RunOpenDialog(chosen)) {
    session_.SourceReady = false;
    if (session_.SourceName.empty()) session_.SourceName = DefaultSourceName();
    AddTexts(window_, ListId::ViewText,
             {"", " !!! Осторожно !!!", "Исходный файл выбран не был! Предыдущее значение:", ""});
    AddName(window_, ListId::ViewText, session_.SourceName);
    return std::nullopt;
  }
  session_.SourceName = chosen;
  return ImportPass();
}

Pass Controller::TakeSource(const std::string& fileName) {
  window_.ClearList(ListId::ViewText);
  session_.SourceName = fileName;
  return ImportPass();
}

std::optional<Pass> Controller::KeyCorrClick() {
  if (!session_.SourceReady) {
    window_.ClearList(ListId::TextNew);
    AddTexts(window_, ListId::TextNew,
             {"", " Я не понял??? Вам что, всё равно что корректировать?", "",
              "  ДНК корректируют в соседнем кабинете!!!", ""});
    return std::nullopt;
  }
  // The pass takes its copy of the settings and names here, so later control changes do not reach
  // it. It also keeps a pointer to this controller, which must outlive the pass and its end.
  return ExportPass();
}

void Controller::KeyOpenFClick(const std::stop_token& stop) {
  if (std::optional<Pass> pass = ChooseSource()) RunHere(*pass, stop);
}

void Controller::OpenFile(const std::string& fileName, const std::stop_token& stop) {
  RunHere(TakeSource(fileName), stop);
}

void Controller::Export(const std::stop_token& stop) {
  // A refused export has already put its message in TextNew, so there is nothing left to run.
  if (std::optional<Pass> pass = KeyCorrClick()) RunHere(*pass, stop);
}

}  // namespace vemor
