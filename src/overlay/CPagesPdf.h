#pragma once
// Writes the whiteboard's pages into one PDF, one page each at the screen's
// size. The file is written beside the target and renamed at the end, so a
// failed write leaves any earlier file of that name as it was.
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace pavix::overlay {

// page(i) gives page i of count; pageSize is the screen's size in pixels,
// which become the PDF's points. False, and why, when nothing was written.
bool WritePagesPdf(const QString& path, int count, const std::function<QImage(int)>& page,
                   QSize pageSize, QString* why);

} // namespace pavix::overlay
