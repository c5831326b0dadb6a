#pragma once
// The whiteboard's pages kept in one file across restarts. Saves run on a
// thread of the store's own, the latest board replacing one still waiting;
// each goes to a temporary file that is synced and renamed over the old
// one, so a crash during a save leaves the previous board.
//
// A page is kept as the board holds it in memory: the tiles where it differs
// from the ruled sheet, deflated. Reading those back is a fraction of the
// cost of decoding whole pictures, so the whiteboard opens at once after a
// restart. Files of the first version (one PNG per page) are still read.
#include "overlay/CWhiteboardPages.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pavix::overlay {

class CBoardStore {
  public:
    // A stored board: its pages as tiles over the ruled sheet they were drawn on.
    using Board = CWhiteboardPages::Snapshot;

    explicit CBoardStore(QString path);
    // Finishes the save under way and the one waiting.
    ~CBoardStore();
    CBoardStore(const CBoardStore&) = delete;
    CBoardStore& operator=(const CBoardStore&) = delete;

    const QString& Path() const { return m_path; }
    // Queues a save and returns at once.
    void Save(CWhiteboardPages::Snapshot board);
    // Returns once every queued save is written (or failed).
    void Flush();
    // The board last handed to Save while it is not on the disk yet: what a
    // read of the file would bring back once the save is done.
    std::optional<CWhiteboardPages::Snapshot> Unwritten() const;
    // Why the last save failed; empty after a good one.
    QString LastError() const;

    // The writer and the reader themselves, on the calling thread.
    static bool Write(const QString& path, const CWhiteboardPages::Snapshot& board, QString* why);
    // Nothing (and why, unless there is simply no file) when the file is
    // missing, damaged or of another kind. The pages of a first-version file
    // lie over a sheet of their size.
    static std::optional<Board> Read(const QString& path, QString* why);

  private:
    void Run();

    const QString m_path;
    mutable std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    std::optional<CWhiteboardPages::Snapshot> m_pending;
    std::optional<CWhiteboardPages::Snapshot> m_unwritten; // until its write ends
    bool m_bBusy = false;
    bool m_bStop = false;
    QString m_lastError;
    std::thread m_thread; // started with the first save
};

} // namespace pavix::overlay
