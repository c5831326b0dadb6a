/*
 * Keeps several whiteboard pages as one live canvas plus lists of tiles, and turns one form into
 * the other. Store compares the canvas with the sheet and keeps the tiles that differ; Load copies
 * the sheet into the canvas, draws a page's tiles over it and empties its lists. Turning a page is
 * therefore Store on the old page, a change of m_current, then Load on the new one. The page list
 * is never left empty, so m_current can index it between calls.
 */
#include "overlay/CWhiteboardPages.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace pavix::overlay {

namespace {
constexpr int kTile = CUndoHistory::kTile;

int TilesAcross(const QImage& image) {
    return (image.width() + kTile - 1) / kTile;
}
int TilesDown(const QImage& image) {
    return (image.height() + kTile - 1) / kTile;
}
// Tiles are numbered row by row from the top left, so a number names a place only together with
// the image's width: with 4 tiles across, tile 5 is column 1 of row 1. Tiles in the last column or
// row are cut at the image's edge.
QRect TileRect(const QImage& image, std::int32_t tile) {
    const int across = TilesAcross(image);
    return QRect((tile % across) * kTile, (tile / across) * kTile, kTile, kTile)
        .intersected(image.rect());
}
// Steps in whole 32-bit pixels, so the format must be 32 bits deep; DiffTiles and Load check that
// first.
const std::uint32_t* Row(const QImage& image, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + x;
}
// The pixels carry no separators: offset advances by each row's cut width. The tiles must come in
// the order they were collected and from an image of the canvas's size, or later rows are read
// from the wrong place.
void DrawTiles(QImage& canvas, const std::vector<std::int32_t>& tiles,
               const std::vector<std::uint32_t>& pixels) {
    std::size_t offset = 0;
    for (const std::int32_t tile : tiles) {
        const QRect t = TileRect(canvas, tile);
        for (int y = t.top(); y <= t.bottom(); ++y) {
            std::memcpy(reinterpret_cast<std::uint32_t*>(canvas.scanLine(y)) + t.left(),
                        pixels.data() + offset, t.width() * sizeof(std::uint32_t));
            offset += t.width();
        }
    }
}
} // namespace

QImage CWhiteboardPages::Snapshot::Page(int index) const {
    if (index < 0 || index >= Count())
        return {};
    if (index == m_current)
        return m_canvas;
    QImage page = m_background.copy();
    DrawTiles(page, m_stored[index].tiles, m_stored[index].pixels);
    return page;
}

CWhiteboardPages::Tiles CWhiteboardPages::Snapshot::PageTiles(int index) const {
    if (index < 0 || index >= Count())
        return {};
    if (index == m_current)
        return DiffTiles(m_canvas, m_background);
    return m_stored[std::size_t(index)];
}

CWhiteboardPages::Snapshot CWhiteboardPages::Snapshot::FromTiles(const QImage& background,
                                                                 std::vector<Tiles> pages,
                                                                 int current) {
    Snapshot snap;
    if (pages.empty())
        return snap;
    snap.m_background = background;
    snap.m_current = std::clamp(current, 0, static_cast<int>(pages.size()) - 1);
    snap.m_canvas = background.copy();
    Tiles& live = pages[std::size_t(snap.m_current)];
    DrawTiles(snap.m_canvas, live.tiles, live.pixels);
    // The page now lives in m_canvas alone. This must precede the move, as live refers into pages.
    live = {};
    snap.m_stored = std::move(pages);
    return snap;
}

CWhiteboardPages::Snapshot CWhiteboardPages::Snap(const QImage& canvas,
                                                  const QImage& background) const {
    Snapshot snap;
    snap.m_background = background;
    snap.m_canvas = canvas;
    snap.m_current = m_current;
    for (const Page& page : m_pages)
        snap.m_stored.push_back({page.tiles, page.pixels});
    return snap;
}

void CWhiteboardPages::Adopt(const std::vector<QImage>& pages, int current, QImage& canvas,
                             const QImage& background) {
    // Resetting first means that a refused call still leaves one blank page, with the canvas
    // untouched.
    Reset();
    if (pages.empty() || canvas.size() != background.size())
        return;
    m_pages.clear();
    const int count = std::min(static_cast<int>(pages.size()), kMaxPages);
    for (int i = 0; i < count; ++i) {
        QImage sheet = background.copy();
        QImage picture = pages[static_cast<std::size_t>(i)].convertToFormat(sheet.format());
        picture.setDevicePixelRatio(sheet.devicePixelRatio()); // pixel for pixel
        {
            QPainter p(&sheet);
            // Source mode replaces the sheet's pixels, alpha included, instead of blending with
            // them. The inner block ends the painter before Store reads the sheet.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, picture);
        }
        m_pages.emplace_back(m_historyLimit);
        Store(m_pages.back(), sheet, background);
    }
    // With 60 pages and current 55, count is 50 and the last page taken, 49, becomes current.
    m_current = std::clamp(current, 0, count - 1);
    Load(m_pages[m_current], canvas, background);
}

bool CWhiteboardPages::Adopt(const Snapshot& board, QImage& canvas, const QImage& background) {
    // Tiles are kept where a page differs from its sheet: only over the
    // very same sheet do they make the same page.
    if (board.Count() < 1 || canvas.size() != background.size() || board.m_background != background)
        return false;
    m_pages.clear();
    for (int i = 0; i < board.Count(); ++i) {
        m_pages.emplace_back(m_historyLimit);
        if (i == board.m_current) {
            // The snapshot's current page exists only as a picture, so it is cut into tiles here
            // and Load can treat it like the others.
            Store(m_pages.back(), board.m_canvas, background);
        } else {
            m_pages.back().tiles = board.m_stored[std::size_t(i)].tiles;
            m_pages.back().pixels = board.m_stored[std::size_t(i)].pixels;
        }
    }
    m_current = board.m_current;
    Load(m_pages[m_current], canvas, background);
    return true;
}

CWhiteboardPages::CWhiteboardPages(std::size_t historyLimit) : m_historyLimit(historyLimit) {
    Reset();
}

void CWhiteboardPages::Reset() {
    m_pages.clear();
    m_pages.emplace_back(m_historyLimit);
    m_current = 0;
}

// Each history is created with the full limit, so together they can exceed it. Every round finds
// the page with the lowest serial, drops one step there and counts again; on equal serials the
// earlier page goes first.
void CWhiteboardPages::TrimHistories() {
    while (HistoryBytes() > m_historyLimit) {
        Page* oldest = nullptr;
        for (Page& page : m_pages) {
            if (!oldest || page.history.OldestSerial() < oldest->history.OldestSerial())
                oldest = &page;
        }
        if (!oldest || !oldest->history.CanUndo())
            return; // only redo steps are left
        oldest->history.DropOldest();
    }
}

std::size_t CWhiteboardPages::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const Page& page : m_pages)
        bytes += page.history.MemoryBytes();
    return bytes;
}

std::size_t CWhiteboardPages::StoredBytes() const {
    std::size_t bytes = 0;
    for (const Page& page : m_pages)
        bytes += page.tiles.capacity() * sizeof(std::int32_t) +
                 page.pixels.capacity() * sizeof(std::uint32_t);
    return bytes;
}

void CWhiteboardPages::Store(Page& page, const QImage& canvas, const QImage& background) {
    Tiles diff = DiffTiles(canvas, background);
    page.tiles = std::move(diff.tiles);
    page.pixels = std::move(diff.pixels);
}

// A tile is kept whole as soon as one of its rows differs; tiles equal to the sheet are left out,
// since Load gets them from the sheet. Images of different sizes, or not 32 bits deep, give an
// empty result, which looks the same as that of a blank page.
CWhiteboardPages::Tiles CWhiteboardPages::DiffTiles(const QImage& canvas,
                                                    const QImage& background) {
    Tiles diff;
    if (canvas.size() != background.size() || canvas.depth() != 32 || background.depth() != 32)
        return diff;
    const std::int32_t count = TilesAcross(canvas) * TilesDown(canvas);
    for (std::int32_t tile = 0; tile < count; ++tile) {
        const QRect t = TileRect(canvas, tile);
        bool differs = false;
        for (int y = t.top(); y <= t.bottom() && !differs; ++y)
            differs = std::memcmp(Row(canvas, t.left(), y), Row(background, t.left(), y),
                                  t.width() * sizeof(std::uint32_t)) != 0;
        if (!differs)
            continue;
        diff.tiles.push_back(tile);
        for (int y = t.top(); y <= t.bottom(); ++y) {
            const std::uint32_t* row = Row(canvas, t.left(), y);
            diff.pixels.insert(diff.pixels.end(), row, row + t.width());
        }
    }
    diff.tiles.shrink_to_fit();
    diff.pixels.shrink_to_fit();
    return diff;
}

int CWhiteboardPages::TileCount(QSize size) {
    return ((size.width() + kTile - 1) / kTile) * ((size.height() + kTile - 1) / kTile);
}

int CWhiteboardPages::TilePixels(QSize size, std::int32_t tile) {
    const int across = (size.width() + kTile - 1) / kTile;
    // Comes before the division: across is zero for an empty width.
    if (across <= 0 || tile < 0 || tile >= TileCount(size))
        return 0;
    const QRect t = QRect((tile % across) * kTile, (tile / across) * kTile, kTile, kTile)
                        .intersected(QRect(QPoint(0, 0), size));
    return t.width() * t.height();
}

void CWhiteboardPages::Load(Page& page, QImage& canvas, const QImage& background) {
    if (canvas.size() != background.size() || canvas.depth() != 32 || background.depth() != 32)
        return;
    // Starting from the bare sheet wipes the previous page's drawing, so Store must have saved
    // that page before.
    canvas = background.copy();
    DrawTiles(canvas, page.tiles, page.pixels);
    // The live page is the canvas itself.
    page.tiles = {};
    page.pixels = {};
}

CWhiteboardPages::Turn CWhiteboardPages::Next(QImage& canvas, const QImage& background) {
    const bool add = m_current + 1 >= Count();
    if (add && Count() >= kMaxPages)
        return Turn::AtLimit;
    // Must run while m_current and the canvas still belong to the page being left; Load overwrites
    // the canvas below.
    History().EndStep(canvas);
    Store(m_pages[m_current], canvas, background);
    // Growing the list can move the pages in memory, so no reference to a page is held across this
    // line. The new page has no tiles, and Load shows the bare sheet for it.
    if (add)
        m_pages.emplace_back(m_historyLimit);
    ++m_current;
    Load(m_pages[m_current], canvas, background);
    return add ? Turn::Added : Turn::Moved;
}

CWhiteboardPages::Turn CWhiteboardPages::Previous(QImage& canvas, const QImage& background) {
    if (m_current == 0)
        return Turn::AtFirst;
    History().EndStep(canvas);
    Store(m_pages[m_current], canvas, background);
    --m_current;
    Load(m_pages[m_current], canvas, background);
    return Turn::Moved;
}

void CWhiteboardPages::Resize(const QImage& canvas, QSize oldSize, const QImage& background) {
    for (int i = 0; i < Count(); ++i) {
        Page& page = m_pages[i];
        if (i == m_current) {
            page.history.Resize(canvas);
            continue;
        }
        // What a stored page gains is the sheet, in its tiles and its steps.
        CUndoHistory::RelayTiles(page.tiles, page.pixels, oldSize, background);
        page.history.Resize(background);
    }
}

} // namespace pavix::overlay
