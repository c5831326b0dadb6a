// Saving the overlay's picture as JPEG.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayLog.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

namespace pavix::overlay {

namespace {
constexpr int kSaveMessageMs = 6000; // long enough to read a path
} // namespace

QString CDlgTeach::DefaultPictureName(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%04d%02d%02d%02d%02d%02d.jpg", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString CDlgTeach::SaveDialogFilter() {
    // Matches the proposed .jpg name as well as .jpeg files.
    return QStringLiteral("JPEG Files(*.jpg *.jpeg)");
}

QString CDlgTeach::SaveDialogFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void CDlgTeach::SavePicture() {
    const QString defaultName = DefaultPictureName(QDateTime::currentDateTime());
    if (m_bSettling) {
        m_bSaveAfterSettle = true; // the picture is not there yet
        return;
    }
    if (!CanSavePicture())
        return;
    if (m_nMode == MODE_LIVE_INK && m_liveDesktop.isNull()) {
        GrabUnderLiveInk(); // comes back here with the desktop under the ink
        return;
    }
    // The picture as it is now, whatever happens while the dialog is open.
    const QImage picture = m_nMode == MODE_LIVE_INK ? m_liveDesktop : m_canvas;
    const bool whiteboard = m_nMode == MODE_WHITEBOARD;
    if (std::optional<QString> path = m_host->AskSavePath(defaultName)) {
        if (!path->isEmpty())
            SaveImageTo(*path, picture, whiteboard);
        return;
    }
    if (m_saveDialog) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    // Opened, not run: the program keeps handling its events meanwhile.
    m_saveDialog = OpenSaveDialog(defaultName);
    connect(m_saveDialog, &QFileDialog::fileSelected, this,
            [this, picture, whiteboard](const QString& path) {
                if (!path.isEmpty())
                    SaveImageTo(path, picture, whiteboard);
            });
}

QFileDialog* CDlgTeach::OpenSaveDialog(const QString& defaultName) {
    auto* dialog =
        new QFileDialog(this, LoadString(IDS_SAVE_FILE),
                        QDir(SaveDialogFolder()).filePath(defaultName), SaveDialogFilter());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("jpg"));
    dialog->setAttribute(Qt::WA_DeleteOnClose); // Qt asks before overwriting by default
    dialog->open();
    return dialog;
}

int CDlgTeach::SavePictureTo(const QString& path) {
    return SaveImageTo(path, m_canvas, m_nMode == MODE_WHITEBOARD);
}

int CDlgTeach::SaveImageTo(const QString& path, const QImage& canvas, bool whiteboard) {
    const auto refused = [this, &path](const QString& why) {
        qCWarning(lcOverlay, "system: cannot save picture %s: %s", qUtf8Printable(path),
                  qUtf8Printable(why));
        ShowMessage(LoadString(IDS_MESSAGE_TITLE), LoadString(IDS_PICTURE_NOT_SAVED).arg(path, why),
                    QString(), kSaveMessageMs);
        return 0;
    };
    if (!QImageWriter::supportedMimeTypes().contains("image/jpeg"))
        return refused(QStringLiteral("no JPEG writer (Qt's jpeg image plugin is missing)"));
    QImage picture = canvas.convertToFormat(QImage::Format_RGB32);
    if (whiteboard)
        RemoveGrid(picture);
    // Written beside the target and renamed at the end, so a failed write
    // leaves no partial file under the chosen name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return refused(file.errorString());
    QImageWriter writer(&file, "jpeg");
    if (!writer.write(picture)) {
        const QString why = writer.errorString();
        file.cancelWriting();
        return refused(why);
    }
    if (!file.commit())
        return refused(file.errorString());
    ShowMessage(LoadString(IDS_MESSAGE_TITLE),
                LoadString(IDS_PICTURE_SAVED).arg(QFileInfo(path).absoluteFilePath()), QString(),
                kSaveMessageMs);
    return 1;
}

} // namespace pavix::overlay
