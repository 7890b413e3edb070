#include "qt_window_port.h"

#include <QFile>

#include "vemor_window.h"

namespace vemor {
namespace {

// A reset QProgressBar reports minimum - 1; the engine's bar always stands somewhere.
int Position(const QProgressBar& bar) { return qMax(bar.value(), bar.minimum()); }

// Shows the dialog modally; on OK the chosen file's native path goes to fileName.
bool RunDialog(QFileDialog& dialog, std::string& fileName) {
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName = QFile::encodeName(chosen.first()).toStdString();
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
