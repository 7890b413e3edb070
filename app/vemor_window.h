// The program's one window: five command buttons, the two preview lists, the four
// choice groups, the tab-width slider with its labels and the progress bar. Its handlers
// hand every event to its controller, which keeps the session: settings, names and the
// last import.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <optional>
#include <string>

#include "core/encoding/encodings.h"
#include "line_list_model.h"
#include "pass_runner.h"
#include "qt_window_port.h"
#include "radio_group.h"

class TVemor : public QWidget {
  Q_OBJECT

 public:
  explicit TVemor(QWidget* parent = nullptr);
  ~TVemor() override;

  // The controller's way to the lists, the progress bar and the dialogs.
  vemor::WindowPort& Port() { return port_; }
  // The commands and what they keep between them.
  const vemor::Session& Session() const { return controller_.session(); }
  vemor::Session& Session() { return controller_.session(); }
  vemor::LineListModel& Lines(vemor::ListId list) {
    return list == vemor::ListId::ViewText ? viewLines_ : newLines_;
  }
  // Whether a pass is running (the commands and settings wait for it).
  bool PassRunning() const { return runner_.Running(); }
  // Opens a file as if chosen in the open dialog: a drop, or a name given at start.
  void OpenFile(const std::string& fileName);
  // The file named when the program starts: opened right after the window's first
  // activation has set the defaults (at once when it already has).
  void OpenAtStart(const std::string& fileName);
  // The source code the window starts with in place of its default (vemor --from ENC, or
  // the code the guess is sure of): selected in the source group right after the first
  // activation has set the defaults, before the file named at start is opened (at once
  // when it already has). A code the group does not show is left alone.
  void SelectSourceAtStart(vemor::Encoding source);

  QFileDialog* OpenText;
  QFileDialog* SaveName;
  QPushButton* KeyOpenF;
  QPushButton* KeyReName;
  QPushButton* KeyCorr;
  QPushButton* KeyAbout;
  QPushButton* KeyClose;
  QListView* ViewText;
  QListView* TextNew;
  vemor::RadioGroup* RadioGroup1;
  vemor::RadioGroup* RadioGroup2;
  QProgressBar* ProgressBar1;
  vemor::RadioGroup* RadioGroup0;
  vemor::RadioGroup* RadioGroup3;
  QSlider* TrackBar1;
  QLabel* StaticText1;
  QLabel* StaticText2;

  void KeyCorrClick(QObject* Sender);
  void KeyOpenFClick(QObject* Sender);
  void KeyReNameClick(QObject* Sender);
  void KeyCloseClick(QObject* Sender);
  void KeyAboutClick(QObject* Sender);
  void FormActivate(QObject* Sender);
  void RadioGroup0Click(QObject* Sender);
  void RadioGroup1Click(QObject* Sender);
  void RadioGroup2Click(QObject* Sender);
  void RadioGroup3Click(QObject* Sender);
  void TrackBar1Change(QObject* Sender);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closing the window stops a running pass first.
  void closeEvent(QCloseEvent* event) override;
  // One file dropped from a file manager is opened as if chosen in the open dialog.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QPushButton* MakeButton(const char* name, const QString& text, int left, int top, int height);
  QListView* MakeList(const char* name, const QString& accessibleName, int top, bool search);
  vemor::RadioGroup* MakeGroup(const char* name, const QString& title, const QStringList& items,
                               int columns, int selected, QRect place, bool italic);
  void MakeDialogs();
  // Selects a source code in the source group, as a click on its item does.
  void SelectSource(vemor::Encoding source);
  void SetTabOrder();
  // Runs a pass on the pass thread, the commands and settings held until it ends.
  void RunPass(vemor::Pass pass);
  void PassEnded();

  vemor::LineListModel viewLines_;
  vemor::LineListModel newLines_;
  vemor::QtWindowPort port_;
  vemor::Controller controller_{port_};
  // Declared after the lists and the port, so that a running pass is stopped and waited
  // for before they go.
  vemor::PassRunner runner_{port_};
  // The control that had the focus when a pass began, given it back when the pass ends.
  QPointer<QWidget> focusBeforePass_;
  // The window is activated once per run: later activations (a dialog closing, the user
  // coming back from another program) leave the settings alone.
  bool activated_ = false;
  std::string fileAtStart_;
  std::optional<vemor::Encoding> sourceAtStart_;
};
