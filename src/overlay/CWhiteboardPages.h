#pragma once
// The whiteboard's pages. Only the current page lives in the overlay's
// canvas; every other page keeps the tiles where its drawing differs from
// the ruled sheet, so a blank page costs next to nothing. Each page has its
// own undo history; together they share one memory budget, the oldest step
// of any page going first.
#include "overlay/CUndoHistory.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pavix::overlay {

class CWhiteboardPages {
  public:
    static constexpr int kMaxPages = 50;

    enum class Turn {
        Moved,   // to an existing page
        Added,   // a new blank page after the last
        AtLimit, // the last of kMaxPages pages: nothing changed
        AtFirst, // already on the first page: nothing changed
    };

    // Every page as a picture, for writers on any thread: the pictures share
    // their pixels with the overlay's images until the overlay draws again.
    // A page as the tiles (row-major indices, each tile's pixels in turn)
    // where it differs from the ruled sheet.
    struct Tiles {
        std::vector<std::int32_t> tiles;
        std::vector<std::uint32_t> pixels;
    };
    static Tiles DiffTiles(const QImage& canvas, const QImage& background);
    // How many pixels tile holds in an image of size (edge tiles are cut).
    static int TilePixels(QSize size, std::int32_t tile);
    static int TileCount(QSize size);

    class Snapshot {
      public:
        int Count() const { return static_cast<int>(m_stored.size()); }
        int Current() const { return m_current; }
        QImage Page(int index) const;
        // The sheet the pages are drawn on, and a page's tiles over it.
        const QImage& Background() const { return m_background; }
        Tiles PageTiles(int index) const;
        // A board from its pages' tiles over background (at least one page;
        // the tiles fit it); current is clamped.
        static Snapshot FromTiles(const QImage& background, std::vector<Tiles> pages, int current);

      private:
        friend class CWhiteboardPages;
        QImage m_background, m_canvas;
        std::vector<Tiles> m_stored; // the current page's entry is empty
        int m_current = 0;
    };

    explicit CWhiteboardPages(std::size_t historyLimit = CUndoHistory::kDefaultLimit);

    // One blank page, the current one; all earlier pages are dropped.
    void Reset();
    int Count() const { return static_cast<int>(m_pages.size()); }
    int Current() const { return m_current; } // 0-based

    CUndoHistory& History() { return m_pages[m_current].history; }
    const CUndoHistory& History() const { return m_pages[m_current].history; }
    // Keeps the histories of all pages within the shared budget.
    void TrimHistories();
    std::size_t HistoryBytes() const;
    // Bytes held by the stored (not current) pages' pictures.
    std::size_t StoredBytes() const;

    // The canvas holds the current page; it is stored and the new current
    // page is drawn into it (background is the ruled sheet).
    Turn Next(QImage& canvas, const QImage& background);
    Turn Previous(QImage& canvas, const QImage& background);

    // The sheet changed size from oldSize to background's. canvas is the
    // current page already resized; every other page and every history
    // follows: drawing inside the new sheet stays where it was, the rest of
    // a page is the new sheet.
    void Resize(const QImage& canvas, QSize oldSize, const QImage& background);

    Snapshot Snap(const QImage& canvas, const QImage& background) const;
    // The pages of a stored board, each without undo steps; current (0-based,
    // clamped) is drawn into canvas. A picture of another size keeps its top
    // left on the sheet, as a resize would. At most kMaxPages are taken.
    void Adopt(const std::vector<QImage>& pages, int current, QImage& canvas,
               const QImage& background);
    // The pages of a snapshot taken over the same sheet as background, each
    // without undo steps; false, and nothing changed, for another sheet.
    bool Adopt(const Snapshot& board, QImage& canvas, const QImage& background);

  private:
    struct Page {
        std::vector<std::int32_t> tiles;
        std::vector<std::uint32_t> pixels;
        CUndoHistory history;
        explicit Page(std::size_t limit) : history(limit) {}
    };

    void Store(Page& page, const QImage& canvas, const QImage& background);
    void Load(Page& page, QImage& canvas, const QImage& background);

    std::size_t m_historyLimit;
    std::vector<Page> m_pages;
    int m_current = 0;
};

} // namespace pavix::overlay
