// The program's icon: a gold arrow pointing right on a black square framed in olive.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vemor {

// The picture at size x size pixels.
QPixmap DrawVemorIcon(int size);
// The icon at 16, 24, 32, 48, 64, 128 and 256 pixels.
QIcon VemorIcon();

}  // namespace vemor
