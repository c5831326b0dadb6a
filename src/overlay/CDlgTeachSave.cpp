// Saving the overlay's picture as JPEG.
#include "overlay/CDlgTeach.h"

#include "platform/StringTable.h"

#include <QFileDialog>
#include <QImageWriter>
#include <QSaveFile>

namespace pavix::overlay {

QString CDlgTeach::DefaultPictureName(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%04d%02d%02d%02d%02d%02d.jpg", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

void CDlgTeach::SavePicture() {
    const QString defaultName = DefaultPictureName(QDateTime::currentDateTime());
    if (!CanSavePicture())
        return;
    QString path;
    if (m_hooks.askSavePath) {
        path = m_hooks.askSavePath(defaultName);
    } else {
        // Qt asks before overwriting by default.
        path = QFileDialog::getSaveFileName(this, LoadString(IDS_SAVE_FILE), defaultName,
                                            QStringLiteral("JPEG Files(*.jpeg)"));
    }
    if (path.isEmpty())
        return;
    SavePictureTo(path);
}

int CDlgTeach::SavePictureTo(const QString& path) {
    if (!QImageWriter::supportedMimeTypes().contains("image/jpeg"))
        return 0;
    QImage picture = m_canvas.convertToFormat(QImage::Format_RGB32);
    if (m_nMode == MODE_WHITEBOARD)
        RemoveGrid(picture);
    // Written beside the target and renamed at the end, so a failed write
    // leaves no partial file under the chosen name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    QImageWriter writer(&file, "jpeg");
    if (!writer.write(picture)) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

} // namespace pavix::overlay
