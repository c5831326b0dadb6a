/*
 * Keeps a whiteboard's pages in one file, saved by a background thread. Save leaves the newest
 * snapshot in m_pending and wakes Run, which writes it with the lock released; a snapshot still
 * waiting when the next one arrives is replaced. m_lock guards the snapshots, flags and last error
 * that both sides use. Write and Read share one layout: a header, then for each page a compressed
 * list of the tiles that differ from a ruled sheet, which both of them draw afresh. Read also
 * accepts version 1, whose pages are whole PNG pictures.
 */
#include "overlay/CBoardStore.h"

#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayLog.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pavix::overlay {

namespace {

constexpr quint32 kMagic = 0x50584244; // "PXBD"
// The version Write produces. Read compares it exactly, so a change of layout needs a new number
// and a branch there.
constexpr quint32 kVersion = 2;

// The rename is durable only once the folder's entry is on the disk too.
void SyncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: by now the new file is in place under its name, so a failure here does not turn
    // the save into an error.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

CBoardStore::CBoardStore(QString path) : m_path(std::move(path)) {}

CBoardStore::~CBoardStore() {
    {
        // A board still pending is written before the thread ends, because Run returns only when
        // m_pending is empty; destruction can therefore wait for the disk.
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
        // Two references to the same board: m_pending is what the thread takes, m_unwritten stays
        // readable through Unwritten until the write has ended.
        m_pending = board;
        m_unwritten = std::move(board);
        // The thread starts with the first save, so a store that is only read from never has one.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void CBoardStore::Flush() {
    std::unique_lock lock(m_lock);
    // Both conditions are needed: Run empties m_pending before it writes, and m_bBusy covers the
    // time from then until the write ends.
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
        // Taken out under the lock and written without it, so Save and Unwritten never wait for
        // the disk.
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
        // A Save during the write has put a newer board in both members; it must stay in
        // m_unwritten, and Flush keeps waiting, until the next round has dealt with it.
        if (!m_pending) {
            m_unwritten.reset(); // written, or failed and told
            m_idle.notify_all();
        }
    }
}

namespace {

constexpr quint32 kPngVersion = 1;
// The fastest level: a save of many pages stays short, and the reader
// inflates faster than it could decode pictures.
constexpr int kDeflateLevel = 1;
// A sheet no screen has (8K at 100 %, 4K at 200 % fit) is a damaged file,
// not a reason to ask for gigabytes.
constexpr int kMaxSide = 16384;
// Checked besides the side limit: 16384 x 4096 is exactly this many pixels and passes, 16384 x
// 16384 is four times too many.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;

// One page's tiles as bytes: the count, the indices, the pixels, little-endian.
QByteArray PackTiles(const CWhiteboardPages::Tiles& page) {
    const qsizetype n = qsizetype(page.tiles.size()), pixels = qsizetype(page.pixels.size());
    // Two tiles with 100 pixels between them take 4 + 8 + 400 = 412 bytes before compression.
    QByteArray raw(qsizetype(4 + 4 * n + 4 * pixels), Qt::Uninitialized);
    char* at = raw.data();
    qToLittleEndian<quint32>(quint32(n), at);
    // A blank page has no tiles: its empty vectors have no data to copy.
    if (n > 0)
        qToLittleEndian<qint32>(page.tiles.data(), n, at + 4);
    if (pixels > 0)
        qToLittleEndian<quint32>(page.pixels.data(), pixels, at + 4 + 4 * n);
    return qCompress(raw, kDeflateLevel);
}

// Undoes PackTiles and yields nothing unless the bytes fit a sheet of this size exactly. The pixel
// count is not stored; it is worked out from the tile indices.
std::optional<CWhiteboardPages::Tiles> UnpackTiles(const QByteArray& packed, QSize size) {
    const QByteArray raw = qUncompress(packed);
    if (raw.size() < 4)
        return std::nullopt;
    const char* at = raw.constData();
    const qint64 n = qFromLittleEndian<quint32>(at);
    const qint64 tileCount = CWhiteboardPages::TileCount(size);
    // The count comes from the file, so it is held against the sheet and the bytes present before
    // it sizes a vector. As a 64-bit value, 4 * n cannot overflow.
    if (n > tileCount || raw.size() < 4 + 4 * n)
        return std::nullopt;
    CWhiteboardPages::Tiles page;
    page.tiles.resize(std::size_t(n));
    if (n > 0)
        qFromLittleEndian<qint32>(at + 4, n, page.tiles.data());
    qint64 pixels = 0;
    std::int32_t previous = -1;
    for (const std::int32_t tile : page.tiles) {
        // Starting from -1 also refuses negative indices; a list such as 3, 3 or 5, 4 fails at its
        // second entry.
        if (tile <= previous || tile >= tileCount)
            return std::nullopt; // in order, each once, inside the sheet
        previous = tile;
        pixels += CWhiteboardPages::TilePixels(size, tile);
    }
    // Equality rather than a minimum, so both cut-off data and trailing bytes are refused before
    // the pixels are copied.
    if (raw.size() != 4 + 4 * n + 4 * pixels)
        return std::nullopt;
    page.pixels.resize(std::size_t(pixels));
    if (pixels > 0)
        qFromLittleEndian<quint32>(at + 4 + 4 * n, pixels, page.pixels.data());
    return page;
}

// The ruled sheet of a stored board.
QImage Sheet(QSize pixels, qreal dpr) {
    // Stored pages hold only their differences from this picture. If it or DrawGrid changes, the
    // untouched parts of boards saved earlier are read back with the new look.
    QImage sheet(pixels, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(dpr);
    sheet.fill(Qt::black); // as the overlay's own images start
    DrawGrid(sheet);
    return sheet;
}

} // namespace

bool CBoardStore::Write(const QString& path, const CWhiteboardPages::Snapshot& board,
                        QString* why) {
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QImage& sheet = board.Background();
    if (board.Count() < 1 || sheet.isNull())
        return fail(QStringLiteral("the whiteboard has no pages"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Writes go to a temporary file that commit renames over the old one, so any failure before
    // that leaves the previous board intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QDataStream out(&file);
    // Fixes how the stream encodes its values whatever Qt 6 release is running; Read must set the
    // same version.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << qint32(board.Count()) << qint32(board.Current())
        << qint32(sheet.width()) << qint32(sheet.height()) << double(sheet.devicePixelRatio());
    // The tiles are kept over the ruled sheet, which a reader draws again;
    // a board on any other sheet is compared with that one page by page.
    const QImage ruled = Sheet(sheet.size(), sheet.devicePixelRatio());
    // When the sheets match, the board's own tiles can be stored as they are. Otherwise each page
    // is rebuilt and compared with the ruled sheet, since a reader has no other to lay the tiles
    // over.
    const bool onRuled = ruled == sheet;
    for (int i = 0; i < board.Count(); ++i)
        out << PackTiles(onRuled ? board.PageTiles(i)
                                 : CWhiteboardPages::DiffTiles(
                                       board.Page(i).convertToFormat(ruled.format()), ruled));
    if (out.status() != QDataStream::Ok || !file.flush()) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(text);
    }
    // The contents must reach the disk before the rename does, or a power cut could leave the new
    // name on an incomplete file. flush above has already passed Qt's buffer to the system.
    if (::fsync(file.handle()) != 0) {
        // Kept at once, as cancelWriting makes system calls that may overwrite errno.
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
    if (version != kVersion && version != kPngVersion)
        return fail(QStringLiteral("a whiteboard file of version %1").arg(version));
    // The current page counts from 0, so a file of 3 pages may name 0 to 2.
    if (count < 1 || count > CWhiteboardPages::kMaxPages || current < 0 || current >= count)
        return fail(QStringLiteral("a damaged whiteboard file (%1 pages)").arg(count));
    std::vector<CWhiteboardPages::Tiles> pages;
    QImage sheet;
    if (version == kVersion) {
        qint32 width = 0, height = 0;
        double dpr = 0;
        in >> width >> height >> dpr;
        // The product is taken in 64 bits, and the ratio test is written as a negated range so
        // that a NaN fails it too. All this comes before Sheet allocates the picture.
        if (in.status() != QDataStream::Ok || width < 1 || height < 1 || width > kMaxSide ||
            height > kMaxSide || qint64(width) * height > kMaxPixels ||
            !(dpr >= 1.0 && dpr <= 16.0))
            return fail(QStringLiteral("a damaged whiteboard file (its sheet)"));
        const QSize size(width, height);
        sheet = Sheet(size, dpr);
        for (qint32 i = 0; i < count; ++i) {
            QByteArray packed;
            in >> packed;
            // Stays empty when the stream ran short, so a truncated file and bad tiles end in the
            // same error.
            std::optional<CWhiteboardPages::Tiles> page;
            if (in.status() == QDataStream::Ok)
                page = UnpackTiles(packed, size);
            if (!page)
                return fail(QStringLiteral("page %1 of the whiteboard file is damaged").arg(i + 1));
            pages.push_back(std::move(*page));
        }
    } else {
        for (qint32 i = 0; i < count; ++i) {
            QByteArray png;
            in >> png;
            QImage page;
            if (in.status() != QDataStream::Ok || !page.loadFromData(png, "PNG"))
                return fail(QStringLiteral("page %1 of the whiteboard file is damaged").arg(i + 1));
            // Version 1 stores no sheet size: the first page sets it, at a ratio of 1.0, and every
            // page is then turned into tiles against that sheet.
            if (sheet.isNull())
                sheet = Sheet(page.size(), 1.0);
            // A page of another size keeps its top left on the first one's sheet.
            const QImage drawn = KeepTopLeft(page.convertToFormat(sheet.format()), sheet);
            pages.push_back(CWhiteboardPages::DiffTiles(drawn, sheet));
        }
    }
    return CWhiteboardPages::Snapshot::FromTiles(sheet, std::move(pages), current);
}

} // namespace pavix::overlay
