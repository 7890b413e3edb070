/*
 * Paints the icon from vector shapes anew for each size, so no size is a rescaled copy of another;
 * a QGuiApplication must exist first, as QPixmap requires.
 */
#include "vemor_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace vemor {

QPixmap DrawVemorIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // At 16 pixels a grid unit is half a pixel, so odd coordinates fall between pixels; without
  // smoothing those edges stay hard instead of blurring.
  painter.setRenderHint(QPainter::Antialiasing, size > 16);
  // Drawn on a 32 x 32 grid, scaled to the size asked for.
  painter.scale(size / 32.0, size / 32.0);

  painter.fillRect(QRectF(0, 0, 32, 32), QColor(128, 128, 0));  // olive frame
  // Leaves 3 units of olive on each side (32 - 3 - 26 = 3), 6 pixels at size 64.
  painter.fillRect(QRectF(3, 3, 26, 26), Qt::black);

  QPainterPath arrow;
  arrow.moveTo(6, 13);
  arrow.lineTo(16, 13);
  arrow.lineTo(16, 7);
  arrow.lineTo(26, 16);
  arrow.lineTo(16, 25);
  arrow.lineTo(16, 19);
  arrow.lineTo(6, 19);
  arrow.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 204, 0));  // gold
  painter.drawPath(arrow);
  return pixmap;
}

QIcon VemorIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawVemorIcon(size));
  return icon;
}

}  // namespace vemor
