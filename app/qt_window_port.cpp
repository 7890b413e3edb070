#include "qt_window_port.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>

#include "core/encoding/cp1251.h"

#include "vemor_window.h"

namespace vemor {
namespace {

// A reset QProgressBar reports minimum - 1; the engine's bar always stands somewhere.
int Position(const QProgressBar& bar) { return qMax(bar.value(), bar.minimum()); }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The native name of a name chosen in a dialog. The dialog deals in Unicode, and old
// archives name their files in Windows-1251: a typed name that does not exist as UTF-8
// but does in Windows-1251 (its file name, or all of it) is taken in that form.
std::string NativeName(const QString& chosen) {
  std::string utf8 = QFile::encodeName(chosen).toStdString();
  if (Exists(utf8)) return utf8;
  const std::size_t slash = utf8.find_last_of('/') + 1;  // 0 when there is none
  std::string nameIn1251 = utf8.substr(0, slash) + Utf8ToCp1251(utf8.substr(slash));
  if (nameIn1251 != utf8 && Exists(nameIn1251)) return nameIn1251;
  std::string allIn1251 = Utf8ToCp1251(utf8);
  if (allIn1251 != utf8 && Exists(allIn1251)) return allIn1251;
  return utf8;
}

// Shows the dialog modally; on OK the chosen file's native path goes to fileName. The
// name completion's list closes with the dialog, so that it never lingers over the window
// and takes the user's next click.
bool RunDialog(QFileDialog& dialog, std::string& fileName) {
  const int result = dialog.exec();
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (completer->popup() != nullptr) completer->popup()->hide();
  }
  if (result != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName = NativeName(chosen.first());
  return true;
}

}  // namespace

void QtWindowPort::ClearList(ListId list) { window_.Lines(list).Clear(); }

void QtWindowPort::AddLine(ListId list, std::string_view line) { window_.Lines(list).Append(line); }

void QtWindowPort::ShowText(ListId list, std::shared_ptr<const TextFile> text) {
  window_.Lines(list).ShowText(std::move(text));
}

void QtWindowPort::TextReady(ListId list, std::size_t lines) {
  window_.Lines(list).TextReady(lines);
}

// QProgressBar::setValue repaints by itself whenever the bar's picture changes, so the bar
// shows every step at once, also when a command runs on the GUI thread to its end.
void QtWindowPort::SetProgressPosition(int position) {
  QProgressBar& bar = *window_.ProgressBar1;
  bar.setValue(qBound(bar.minimum(), position, bar.maximum()));
}

void QtWindowPort::SetProgressMax(int maximum) {
  QProgressBar& bar = *window_.ProgressBar1;
  const int position = Position(bar);
  bar.setMaximum(maximum);
  bar.setValue(qBound(bar.minimum(), position, bar.maximum()));
  bar.repaint();
}

void QtWindowPort::StepProgress() {
  QProgressBar& bar = *window_.ProgressBar1;
  bar.setValue(qMin(Position(bar) + 1, bar.maximum()));
}

bool QtWindowPort::RunOpenDialog(std::string& fileName) {
  return RunDialog(*window_.OpenText, fileName);
}

bool QtWindowPort::RunSaveDialog(std::string& fileName) {
  window_.SaveName->selectFile(QFile::decodeName(QByteArray::fromStdString(fileName)));
  return RunDialog(*window_.SaveName, fileName);
}

}  // namespace vemor
