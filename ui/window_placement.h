// Where the two windows go when they are created.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace textoril {

// Top-left of a window of outer size `outer` centred on `screen`: the size is
// first cut to the screen's, then (screen - outer) / 2 by integer division.
QPoint centredOnScreen(QSize outer, const QRect& screen);

// Top-left of a window of outer size `outer` centred over `ownerFrame`, the
// owner's outer rectangle; a negative left or top is raised to 0.
QPoint centredOverOwner(QSize outer, const QRect& ownerFrame);

}  // namespace textoril
