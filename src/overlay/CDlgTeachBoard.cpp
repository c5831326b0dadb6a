// The whiteboard kept across restarts, and its pages written as one PDF.
#include "overlay/CDlgTeach.h"

#include "overlay/CPagesPdf.h"
#include "overlay/OverlayLog.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>

namespace pavix::overlay {

namespace {
constexpr int kPagesMessageMs = 6000; // long enough to read a path
} // namespace

// The current board goes to the old file before its store is dropped. An empty path leaves no
// store, and from then on saving and restoring return without doing anything.
void CDlgTeach::SetBoardFile(const QString& path) {
    SaveBoardNow();
    m_boardStore.reset(); // finishes its saves
    if (path.isEmpty())
        return;
    m_boardStore = std::make_unique<CBoardStore>(path);
    // True only until the interval is first set, so a later change of file does not connect the
    // timer and the quit handler a second time.
    if (m_boardSaveTimer.interval() != kBoardSaveDelayMs) {
        m_boardSaveTimer.setSingleShot(true);
        m_boardSaveTimer.setInterval(kBoardSaveDelayMs);
        connect(&m_boardSaveTimer, &QTimer::timeout, this, &CDlgTeach::SaveBoardNow);
        // The program may end without destroying us: the board goes first.
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                // Picks up a change the timer was still holding back; the flush must follow it, or
                // that last save could be cut off by the exit.
                SaveBoardNow();
                if (m_boardStore)
                    m_boardStore->Flush();
            });
    }
}

void CDlgTeach::NoteBoardChanged() {
    // Starting a running timer begins its delay anew, so strokes in quick succession lead to one
    // save after the last of them.
    if (m_nMode == MODE_WHITEBOARD && m_boardStore)
        m_boardSaveTimer.start(); // once the board rests, not at every stroke
    emit BoardChanged();
}

void CDlgTeach::SaveBoardNow() {
    // Stopped before the checks, so a direct call also cancels the delayed save that would only
    // repeat it.
    m_boardSaveTimer.stop();
    if (m_nMode != MODE_WHITEBOARD || !m_boardStore || !HasImages())
        return;
    // Cheap here: the pictures are shared, the stored pages are small.
    m_boardStore->Save(m_pages.Snap(m_canvas, m_background));
}

// Tries the cheapest source first: the board still being written, then the file's tiles as they
// are, then the file's pages turned into pictures.
void CDlgTeach::RestoreBoard() {
    if (!m_boardStore)
        return;
    // A save still under way: its board is here already, without waiting.
    if (const auto unwritten = m_boardStore->Unwritten();
        unwritten && m_pages.Adopt(*unwritten, m_canvas, m_background))
        return;
    m_boardStore->Flush(); // the last board written, not the one before it
    QString why;
    const std::optional<CBoardStore::Board> board = CBoardStore::Read(m_boardStore->Path(), &why);
    if (!board) {
        if (!why.isEmpty())
            qCWarning(lcOverlay, "system: the stored whiteboard %s was not brought back: %s",
                      qUtf8Printable(m_boardStore->Path()), qUtf8Printable(why));
        return;
    }
    if (m_pages.Adopt(*board, m_canvas, m_background))
        return; // drawn on this very sheet: the tiles are taken as they are
    // Another sheet (another screen size or scale): each page as a picture.
    std::vector<QImage> pages;
    for (int i = 0; i < board->Count(); ++i)
        pages.push_back(board->Page(i));
    m_pages.Adopt(pages, board->Current(), m_canvas, m_background);
}

void CDlgTeach::ClearAllPages() {
    if (m_nMode != MODE_WHITEBOARD)
        return;
    EndStrokeLayer();
    m_pages.Reset();
    {
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_background);
    }
    m_bNewStroke = 1;
    RedrawTool();
    emit BoardChanged();
    // Saved at once rather than through NoteBoardChanged and its delay, so the cleared board
    // replaces the stored one.
    SaveBoardNow();
}

// Returns an empty string on success and otherwise the reason, which the user is shown as well. An
// open whiteboard is taken from memory; in any other mode the stored board is read back from its
// file.
QString CDlgTeach::SavePagesPdf(const QString& path) {
    QString why;
    const QSize pageSize(m_nWidth, m_nHeight);
    bool written = false;
    if (m_nMode == MODE_WHITEBOARD && HasImages()) {
        EndStrokeLayer();
        EndUndoStep();
        const CWhiteboardPages::Snapshot board = m_pages.Snap(m_canvas, m_background);
        written = WritePagesPdf(
            path, board.Count(), [&board](int i) { return board.Page(i); }, pageSize, &why);
    } else {
        if (m_boardStore)
            m_boardStore->Flush();
        std::optional<CBoardStore::Board> board;
        if (m_boardStore)
            board = CBoardStore::Read(m_boardStore->Path(), &why);
        if (!board) {
            // A reason from Read is kept; this text serves when there is no store or Read gave
            // none.
            why = why.isEmpty() ? QStringLiteral("the whiteboard has no pages yet") : why;
        } else {
            // The window has no size yet if either side is 0. The size then comes from the stored
            // background in logical units: 1920x1080 pixels at a ratio of 1.5 give 1280x720.
            const QSize size = pageSize.isEmpty()
                                   ? board->Background().deviceIndependentSize().toSize()
                                   : pageSize;
            written = WritePagesPdf(
                path, board->Count(), [&board](int i) { return board->Page(i); }, size, &why);
        }
    }
    const QString shown = QFileInfo(path).absoluteFilePath();
    if (!written) {
        qCWarning(lcOverlay, "system: cannot save the pages to %s: %s", qUtf8Printable(path),
                  qUtf8Printable(why));
        // Both values go into one arg call, so a %1 or %2 inside the path is not taken for a
        // placeholder.
        ShowMessage(LoadString(IDS_MESSAGE_TITLE), LoadString(IDS_PAGES_NOT_SAVED).arg(shown, why),
                    QString(), kPagesMessageMs);
        return why;
    }
    ShowMessage(LoadString(IDS_MESSAGE_TITLE), LoadString(IDS_PAGES_SAVED).arg(shown), QString(),
                kPagesMessageMs);
    return {};
}

void CDlgTeach::AskSavePagesPdf() {
    // One dialog at a time: a second request brings the open one forward. The dialog deletes
    // itself on close, so this test relies on the pointer being null after that.
    if (m_pagesDialog) {
        m_pagesDialog->raise();
        m_pagesDialog->activateWindow();
        return;
    }
    const QString name = DefaultPictureName(QDateTime::currentDateTime())
                             .replace(QStringLiteral(".jpg"), QStringLiteral(".pdf"));
    auto* dialog =
        new QFileDialog(this, LoadString(IDS_SAVE_FILE), QDir(SaveDialogFolder()).filePath(name),
                        QStringLiteral("PDF Files(*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            SavePagesPdf(path);
    });
    m_pagesDialog = dialog;
    // Returns at once; the file is written later from fileSelected, which a cancelled dialog does
    // not emit.
    dialog->open();
}

} // namespace pavix::overlay
