/*
 * Records drawing steps as 16 x 16 tiles of before-pixels and exchanges them with the canvas to
 * undo or redo. Touch collects tiles into the open step, EndStep moves the changed ones into a
 * Step on the undo stack, and Undo and Redo pass steps between the two stacks. Touch must come
 * before the drawing, since it copies what the canvas holds at that moment. Tile indices and pixel
 * offsets depend on m_size, so a size change means either clearing the history or laying it out
 * again with Resize.
 */
#include "overlay/CUndoHistory.h"

#include <algorithm>
#include <cstring>

namespace pavix::overlay {

namespace {
// x counts whole 32-bit pixels, so callers must have checked the depth first.
const std::uint32_t* Row(const QImage& image, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + x;
}
std::uint32_t* Row(QImage& image, int x, int y) {
    return reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + x;
}
} // namespace

// Tiles at the right and bottom edges are cut to the canvas: at a width of 40, tile 2 covers x =
// 32 to 39 and stores rows of 8 pixels. Everything that walks stored pixels relies on this same
// extent.
QRect CUndoHistory::TileRect(std::int32_t tile) const {
    const int tx = tile % m_tilesX, ty = tile / m_tilesX;
    return QRect(tx * kTile, ty * kTile, kTile, kTile).intersected(QRect(QPoint(), m_size));
}

void CUndoHistory::SetSize(const QSize& size) {
    m_size = size;
    // Rounds up, so a partial tile counts: a width of 40 gives 3 tiles across.
    m_tilesX = (m_size.width() + kTile - 1) / kTile;
    m_tilesY = (m_size.height() + kTile - 1) / kTile;
    m_slot.assign(static_cast<std::size_t>(m_tilesX) * m_tilesY, -1);
}

void CUndoHistory::Touch(const QImage& canvas, const QRect& rect) {
    if (canvas.depth() != 32)
        return;
    // Clear has to run before SetSize, because it resets m_slot through the open tiles' old
    // indices.
    if (canvas.size() != m_size) {
        // A canvas of another size: nothing kept so far applies to it.
        Clear();
        SetSize(canvas.size());
    }
    const QRect r = rect.intersected(QRect(QPoint(), m_size));
    if (r.isEmpty())
        return;
    // QRect's right and bottom are inclusive, so x = 10 with width 10 ends at 19 and touches tiles
    // 0 and 1.
    const int tx0 = r.left() / kTile, tx1 = r.right() / kTile;
    const int ty0 = r.top() / kTile, ty1 = r.bottom() / kTile;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::int32_t tile = ty * m_tilesX + tx;
            // A tile already captured in this step keeps its first copy; a second one would hold
            // pixels the step itself has drawn.
            if (m_slot[tile] >= 0)
                continue;
            const QRect t = TileRect(tile);
            m_slot[tile] = static_cast<std::int32_t>(m_open.size());
            // An offset is stored rather than a pointer, since m_openPixels may move as it grows.
            m_open.push_back({tile, m_openPixels.size()});
            for (int y = t.top(); y <= t.bottom(); ++y) {
                const std::uint32_t* src = Row(canvas, t.left(), y);
                m_openPixels.insert(m_openPixels.end(), src, src + t.width());
            }
        }
    }
}

bool CUndoHistory::EndStep(const QImage& canvas) {
    if (m_open.empty())
        return false;
    Step step;
    step.serial = s_nextSerial++;
    // If the canvas no longer matches the recorded size or depth, no tile is taken over and the
    // open step is discarded below.
    if (canvas.size() == m_size && canvas.depth() == 32) {
        for (const OpenTile& open : m_open) {
            const QRect t = TileRect(open.tile);
            const std::uint32_t* before = m_openPixels.data() + open.offset;
            bool changed = false;
            // Compares row by row and stops at the first difference, so only unchanged tiles are
            // read in full.
            for (int y = 0; y < t.height() && !changed; ++y)
                changed = std::memcmp(before + y * t.width(), Row(canvas, t.left(), t.top() + y),
                                      t.width() * sizeof(std::uint32_t)) != 0;
            if (!changed)
                continue;
            step.tiles.push_back(open.tile);
            step.pixels.insert(step.pixels.end(), before, before + t.width() * t.height());
        }
    }
    // Resetting just the captured tiles puts m_slot back to all -1 without a pass over the whole
    // grid.
    for (const OpenTile& open : m_open)
        m_slot[open.tile] = -1;
    m_open.clear();
    m_openPixels.clear();
    if (m_openPixels.capacity() > (std::size_t(1) << 20))
        m_openPixels.shrink_to_fit(); // a clear of a large canvas need not stay reserved
    if (step.tiles.empty())
        return false;
    // Bytes counts capacity, so the vectors are shrunk before the step is added to m_bytes.
    step.tiles.shrink_to_fit();
    step.pixels.shrink_to_fit();
    for (const Step& s : m_redo)
        m_bytes -= s.Bytes();
    m_redo.clear();
    m_bytes += step.Bytes();
    m_undo.push_back(std::move(step));
    Trim();
    // Trim may have dropped even the new step if it alone exceeds the limit; the result is then
    // false.
    return !m_undo.empty();
}

void CUndoHistory::Trim() {
    // Redo steps count towards m_bytes but are not dropped here, so the loop also ends when the
    // undo stack is empty.
    while (m_bytes > m_limit && !m_undo.empty())
        DropOldest();
}

std::uint64_t CUndoHistory::OldestSerial() const {
    // Serials come from one counter shared by all instances, so they can be compared between
    // histories. An undone and redone step keeps its serial, which leaves the front of the deque
    // the oldest.
    return m_undo.empty() ? UINT64_MAX : m_undo.front().serial;
}

void CUndoHistory::DropOldest() {
    if (m_undo.empty())
        return;
    m_bytes -= m_undo.front().Bytes();
    m_undo.pop_front();
}

// Afterwards the step holds what the canvas showed before, which is just what the opposite
// direction needs. The pixels are read in the order of step.tiles, so the two vectors must stay in
// step.
QRegion CUndoHistory::Swap(Step& step, QImage& canvas) const {
    std::vector<QRect> rects;
    rects.reserve(step.tiles.size());
    std::size_t offset = 0;
    for (const std::int32_t tile : step.tiles) {
        const QRect t = TileRect(tile);
        for (int y = t.top(); y <= t.bottom(); ++y) {
            std::uint32_t* row = Row(canvas, t.left(), y);
            std::swap_ranges(row, row + t.width(), step.pixels.begin() + offset);
            offset += t.width();
        }
        rects.push_back(t);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion CUndoHistory::Undo(QImage& canvas) {
    // Closing the open step first makes unfinished drawing the step that is undone.
    EndStep(canvas);
    if (m_undo.empty() || canvas.size() != m_size || canvas.depth() != 32)
        return {};
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    const QRegion changed = Swap(step, canvas);
    m_redo.push_back(std::move(step));
    return changed;
}

QRegion CUndoHistory::Redo(QImage& canvas) {
    // If the open step changed anything, closing it empties the redo stack and nothing is redone.
    EndStep(canvas);
    if (m_redo.empty() || canvas.size() != m_size || canvas.depth() != 32)
        return {};
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    const QRegion changed = Swap(step, canvas);
    m_undo.push_back(std::move(step));
    return changed;
}

// m_size and the tile grid stay as they are, so Touch can go on with a canvas of the same size.
void CUndoHistory::Clear() {
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    for (const OpenTile& open : m_open)
        m_slot[open.tile] = -1;
    m_open.clear();
    m_openPixels.clear();
}

void CUndoHistory::RelayTiles(std::vector<std::int32_t>& tiles, std::vector<std::uint32_t>& pixels,
                              const QSize& from, const QImage& resized) {
    const QSize to = resized.size();
    const int fromAcross = (from.width() + kTile - 1) / kTile;
    const int toAcross = (to.width() + kTile - 1) / kTile;
    const int toDown = (to.height() + kTile - 1) / kTile;
    const QRect kept = QRect(QPoint(), from).intersected(QRect(QPoint(), to));
    std::vector<std::int32_t> newTiles;
    std::vector<std::uint32_t> newPixels;
    std::size_t offset = 0;
    for (const std::int32_t tile : tiles) {
        // A tile keeps its column and row; its pixels are laid out again for
        // the tile's new extent.
        const int tx = tile % fromAcross, ty = tile / fromAcross;
        // The stored extent follows from the old size, and it gives the distance to the next
        // tile's pixels even when this tile is dropped.
        const QRect before =
            QRect(tx * kTile, ty * kTile, kTile, kTile).intersected(QRect(QPoint(), from));
        const std::size_t next = offset + static_cast<std::size_t>(before.width()) *
                                              static_cast<std::size_t>(before.height());
        if (tx < toAcross && ty < toDown) {
            const QRect after =
                QRect(tx * kTile, ty * kTile, kTile, kTile).intersected(QRect(QPoint(), to));
            const QRect both = after.intersected(kept); // starts where after starts
            // The index changes with the number of columns: going from 40 to 50 wide makes 3
            // columns into 4, so tile 4 at column 1, row 1 becomes 5.
            newTiles.push_back(ty * toAcross + tx);
            for (int y = after.top(); y <= after.bottom(); ++y) {
                const std::uint32_t* own = Row(resized, after.left(), y);
                int stored = 0;
                if (y >= both.top() && y <= both.bottom()) {
                    const std::uint32_t* row =
                        pixels.data() + offset + (y - before.top()) * before.width();
                    // Each row is the stored part followed by the resized picture's own pixels. In
                    // the same example the tile in column 2 grows from 8 to 16 wide, so 8 stored
                    // pixels are followed by 8 new ones; rows below the old picture are taken
                    // wholly from the resized one.
                    newPixels.insert(newPixels.end(), row, row + both.width());
                    stored = both.width();
                }
                newPixels.insert(newPixels.end(), own + stored, own + after.width());
            }
        }
        offset = next;
    }
    newTiles.shrink_to_fit();
    newPixels.shrink_to_fit();
    tiles = std::move(newTiles);
    pixels = std::move(newPixels);
}

void CUndoHistory::Resize(const QImage& resized) {
    if (resized.depth() != 32 || resized.size() == m_size)
        return;
    // These slots are reset while the old tile indices still fit m_slot, before SetSize replaces
    // the grid.
    for (const OpenTile& open : m_open)
        m_slot[open.tile] = -1;
    m_open.clear();
    m_openPixels.clear();
    const QSize oldSize = m_size;
    SetSize(resized.size());
    const auto relay = [&](Step& step) { RelayTiles(step.tiles, step.pixels, oldSize, resized); };
    std::for_each(m_undo.begin(), m_undo.end(), relay);
    std::for_each(m_redo.begin(), m_redo.end(), relay);
    // A step whose tiles all fell outside would undo nothing.
    const auto empty = [](const Step& step) { return step.tiles.empty(); };
    m_undo.erase(std::remove_if(m_undo.begin(), m_undo.end(), empty), m_undo.end());
    m_redo.erase(std::remove_if(m_redo.begin(), m_redo.end(), empty), m_redo.end());
    // Relaying changes each step's capacity and some steps are gone, so the total is counted
    // afresh before Trim compares it with the limit.
    m_bytes = 0;
    for (const Step& step : m_undo)
        m_bytes += step.Bytes();
    for (const Step& step : m_redo)
        m_bytes += step.Bytes();
    Trim();
}

// Images that differ in size or are not 32 bits deep are left untouched. An empty clipped
// rectangle has its bottom above its top, so no row is copied.
void CUndoHistory::CopyPixels(QImage& to, const QImage& from, const QRect& rect) {
    if (to.size() != from.size() || to.depth() != 32 || from.depth() != 32)
        return;
    const QRect r = rect.intersected(QRect(QPoint(), to.size()));
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(Row(to, r.left(), y), Row(from, r.left(), y),
                    r.width() * sizeof(std::uint32_t));
}

} // namespace pavix::overlay
