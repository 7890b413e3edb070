// Small helpers the window tests share: a list's shown lines, whole files, a group's item
// clicked where a user clicks it.
#pragma once

#include <QAbstractItemView>
#include <QFile>
#include <QRadioButton>
#include <QStringList>
#include <QtTest>

#include "vemor_window.h"

// The value the window's control for a setting would show for what is stored.
inline int Stored(const TVemor& window, vemor::SettingControl control) {
  return vemor::ControlValue(window.Session().settings, control);
}

// What the list shows, row by row.
inline QStringList Lines(const QAbstractItemView* list) {
  QStringList lines;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    lines << list->model()->index(row, 0).data().toString();
  }
  return lines;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Clicks a group's item where the user would, on its round button.
inline void ClickItem(QRadioButton* item) {
  QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(8, item->height() / 2));
}
