// Answers the window's file dialogs in tests: counts every showing by the dialog's
// object name and, once the dialog's modal loop runs, cancels it or chooses a name.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPointer>
#include <QTimer>

class DialogAnswerer : public QObject {
 public:
  DialogAnswerer() { qApp->installEventFilter(this); }
  ~DialogAnswerer() override { qApp->removeEventFilter(this); }

  // The name to choose in the next dialogs; empty cancels them.
  QString answer;
  QMap<QString, int> shown;
  // What the last dialog proposed when it came up.
  QStringList proposed;

  int Shown(const QString& name) const { return shown.value(name); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog != nullptr && event->type() == QEvent::Show) {
      ++shown[dialog->objectName()];
      proposed = dialog->selectedFiles();
      QPointer<QFileDialog> guard(dialog);
      const QString name = answer;
      QTimer::singleShot(0, dialog, [guard, name] {
        if (!guard) return;
        if (name.isEmpty()) {
          guard->reject();
        } else {
          // Typed into the name box, as a user would; a full path is taken as it is.
          if (auto* typed = guard->findChild<QLineEdit*>("fileNameEdit")) {
            // A name picked in the list would win over the typed one.
            if (auto* list = guard->findChild<QListView*>("listView")) list->clearSelection();
            typed->setText(name);
          } else {
            guard->selectFile(name);
          }
          static_cast<QDialog*>(guard.data())->accept();  // as the OK button does
        }
      });
    }
    return QObject::eventFilter(watched, event);
  }
};
