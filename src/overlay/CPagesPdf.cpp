/*
 * Renders the images supplied by a callback into a PDF, with a painter on a QPdfWriter that writes
 * to a QSaveFile. The arguments are checked before the file is opened; after that, each failure
 * returns without a successful commit, and only commit puts the new file in place. Pages are
 * requested in order, one at a time, as they are drawn.
 */
#include "overlay/CPagesPdf.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace pavix::overlay {

bool WritePagesPdf(const QString& path, int count, const std::function<QImage(int)>& page,
                   QSize pageSize, QString* why) {
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (count < 1)
        return fail(QStringLiteral("the whiteboard has no pages"));
    if (pageSize.isEmpty())
        return fail(QStringLiteral("no screen size for the pages"));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("%1 is a folder").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Pavix"));
        // One point per screen pixel: the page is the screen's size at 72 dpi.
        writer.setResolution(72);
        // ExactMatch keeps Qt from substituting a standard paper size that is close: a 1920 x 1080
        // screen gives a page of 1920 x 1080 points.
        writer.setPageSize(QPageSize(pageSize, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return fail(QStringLiteral("the PDF writer could not start"));
        }
        const QRect target(QPoint(0, 0), pageSize);
        for (int i = 0; i < count; ++i) {
            // Starting the painter already opens the first page, so three pages need newPage only
            // for i = 1 and 2.
            if (i > 0 && !writer.newPage()) {
                painter.end();
                file.cancelWriting();
                return fail(QStringLiteral("the PDF writer could not add page %1").arg(i + 1));
            }
            QImage picture = page(i);
            picture.setDevicePixelRatio(1.0);
            painter.drawImage(target, picture);
        }
        painter.end();
    }
    // drawImage returns no write error, so the device's error state is read here, after the
    // painter has ended.
    if (file.error() != QFileDevice::NoError) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(text);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace pavix::overlay
