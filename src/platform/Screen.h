#pragma once
// Facts about the primary screen.
#include <QRect>
#include <QSize>

namespace pavix {

QRect WorkArea();          // the primary screen's available geometry
QSize PrimaryScreenSize(); // in pixels

} // namespace pavix
