#include "overlay/CBoardStore.h"

#include "overlay/OverlayLog.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pavix::overlay {

namespace {

constexpr quint32 kMagic = 0x50584244; // "PXBD"
constexpr quint32 kVersion = 1;
constexpr int kPngQuality = 90; // Qt maps it to deflate level 1

// The rename is durable only once the folder's entry is on the disk too.
void SyncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

CBoardStore::CBoardStore(QString path) : m_path(std::move(path)) {}

CBoardStore::~CBoardStore() {
    {
        std::lock_guard lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CBoardStore::Save(CWhiteboardPages::Snapshot board) {
    {
        std::lock_guard lock(m_lock);
        m_pending = board;
        m_unwritten = std::move(board);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void CBoardStore::Flush() {
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return !m_pending && !m_bBusy; });
}

std::optional<CWhiteboardPages::Snapshot> CBoardStore::Unwritten() const {
    std::lock_guard lock(m_lock);
    return m_unwritten;
}

QString CBoardStore::LastError() const {
    std::lock_guard lock(m_lock);
    return m_lastError;
}

void CBoardStore::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_bStop; });
        if (!m_pending)
            return; // stopping with nothing left to write
        const CWhiteboardPages::Snapshot board = std::move(*m_pending);
        m_pending.reset();
        m_bBusy = true;
        lock.unlock();
        QString why;
        const bool written = Write(m_path, board, &why);
        if (!written)
            qCWarning(lcOverlay, "system: the whiteboard's pages were not kept in %s: %s",
                      qUtf8Printable(m_path), qUtf8Printable(why));
        lock.lock();
        m_lastError = written ? QString() : why;
        m_bBusy = false;
        if (!m_pending) {
            m_unwritten.reset(); // written, or failed and told
            m_idle.notify_all();
        }
    }
}

bool CBoardStore::Write(const QString& path, const CWhiteboardPages::Snapshot& board,
                        QString* why) {
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << qint32(board.Count()) << qint32(board.Current());
    for (int i = 0; i < board.Count(); ++i) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The fastest deflate level: the sheet is mostly flat, so it still
        // packs small, and a save of many pages stays short.
        if (!board.Page(i).save(&buffer, "PNG", kPngQuality)) {
            file.cancelWriting();
            return fail(QStringLiteral("page %1 could not be encoded").arg(i + 1));
        }
        out << png;
    }
    if (out.status() != QDataStream::Ok || !file.flush()) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(text);
    }
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (!file.commit())
        return fail(file.errorString());
    SyncFolder(path);
    return true;
}

std::optional<CBoardStore::Board> CBoardStore::Read(const QString& path, QString* why) {
    const auto fail = [why](const QString& text) -> std::optional<Board> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists())
        return fail(QString());
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    qint32 count = 0, current = 0;
    in >> magic >> version >> count >> current;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return fail(QStringLiteral("not a whiteboard file"));
    if (version != kVersion)
        return fail(QStringLiteral("a whiteboard file of version %1").arg(version));
    if (count < 1 || count > CWhiteboardPages::kMaxPages || current < 0 || current >= count)
        return fail(QStringLiteral("a damaged whiteboard file (%1 pages)").arg(count));
    Board board;
    board.current = current;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray png;
        in >> png;
        QImage page;
        if (in.status() != QDataStream::Ok || !page.loadFromData(png, "PNG"))
            return fail(QStringLiteral("page %1 of the whiteboard file is damaged").arg(i + 1));
        board.pages.push_back(std::move(page));
    }
    return board;
}

} // namespace pavix::overlay
