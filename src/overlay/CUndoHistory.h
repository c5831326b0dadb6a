#pragma once
// Undo and redo of the overlay's drawing. The picture is raster only, so a
// step keeps the pixels of the tiles it changed: before a tool writes into
// the canvas it names the rectangle it is about to touch, and the tiles of
// that rectangle are copied once per step. When the step ends, tiles that
// came out unchanged are dropped. Undo and redo swap a step's pixels with
// the canvas's, so one copy serves both directions.
//
// Memory is bounded: when the steps together pass the limit, the oldest go
// first. Rectangles are in the image's own pixels.
#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pavix::overlay {

class CUndoHistory {
  public:
    static constexpr int kTile = 16;
    static constexpr std::size_t kDefaultLimit = std::size_t(64) << 20;

    explicit CUndoHistory(std::size_t limitBytes = kDefaultLimit) : m_limit(limitBytes) {}

    // Called before the canvas changes inside rect; opens a step if none is.
    // The canvas must be 32 bits per pixel.
    void Touch(const QImage& canvas, const QRect& rect);
    // Closes the open step; a step that changed nothing is not kept. A kept
    // step drops the redo steps. Returns whether a step was kept.
    bool EndStep(const QImage& canvas);
    bool InStep() const { return !m_open.empty(); }

    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    int UndoCount() const { return static_cast<int>(m_undo.size()); }
    int RedoCount() const { return static_cast<int>(m_redo.size()); }
    // Each returns what changed in the canvas (empty when nothing could be
    // done). An open step is closed first.
    QRegion Undo(QImage& canvas);
    QRegion Redo(QImage& canvas);

    // Forgets every step, the open one included (the canvas was replaced).
    void Clear();
    // The canvas changed size, keeping its pixels at the top left: the steps
    // keep what lies inside resized, and the pixels it gained take its own
    // values (which are the same whenever such a step is undone or redone).
    // The open step is dropped: end it first.
    void Resize(const QImage& resized);
    // Bytes held by the kept steps (pixels and bookkeeping).
    std::size_t MemoryBytes() const { return m_bytes; }
    std::size_t Limit() const { return m_limit; }
    // Age of the oldest kept undo step across all histories (smaller is
    // older; none gives the largest value), and dropping it: for budgets
    // shared by several histories.
    std::uint64_t OldestSerial() const;
    void DropOldest();

    // Tiles (row-major indices, each tile's pixels in turn) of a picture of
    // size from, for the same picture now the size of resized: tiles that
    // still lie in it keep their column and row, pixels inside both sizes
    // stay, and the pixels a tile gained take resized's.
    static void RelayTiles(std::vector<std::int32_t>& tiles, std::vector<std::uint32_t>& pixels,
                           const QSize& from, const QImage& resized);
    // Copies rect (image pixels, clipped) from one image to another of the
    // same size and format.
    static void CopyPixels(QImage& to, const QImage& from, const QRect& rect);

  private:
    struct Step {
        std::uint64_t serial = 0;
        std::vector<std::int32_t> tiles; // tile indices, row-major
        std::vector<std::uint32_t> pixels;
        std::size_t Bytes() const {
            return sizeof(Step) + tiles.capacity() * sizeof(std::int32_t) +
                   pixels.capacity() * sizeof(std::uint32_t);
        }
    };
    struct OpenTile {
        std::int32_t tile;
        std::size_t offset;
    };

    QRect TileRect(std::int32_t tile) const;
    void SetSize(const QSize& size);
    // Exchanges the step's pixels with the canvas's; returns the tiles' region.
    QRegion Swap(Step& step, QImage& canvas) const;
    void Trim();

    static inline std::uint64_t s_nextSerial = 1; // UI thread only

    std::size_t m_limit;
    std::size_t m_bytes = 0;
    std::deque<Step> m_undo;  // oldest first
    std::vector<Step> m_redo; // next redo last

    // The open step: which tiles are captured and their before-pixels.
    QSize m_size;
    int m_tilesX = 0, m_tilesY = 0;
    std::vector<std::int32_t> m_slot; // per tile: index into m_open, or -1
    std::vector<OpenTile> m_open;
    std::vector<std::uint32_t> m_openPixels;
};

} // namespace pavix::overlay
