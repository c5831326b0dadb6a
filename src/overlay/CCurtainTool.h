#pragma once
// The curtain: black outside a rectangle whose edges and corners carry eight
// arrows that drag them.
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayTool.h"

namespace pavix::overlay {

class CCurtainTool {
  public:
    explicit CCurtainTool(IToolSurface& surface) : m_surface(surface) {}
    CCurtainTool(const CCurtainTool&) = delete;
    CCurtainTool& operator=(const CCurtainTool&) = delete;

    const CurtainRect& Rect() const { return m_rect; }
    void SetRect(const CurtainRect& rect) { m_rect = rect; }
    // Which arrows the current drag holds (CurtainArrowBit).
    int Bits() const { return m_nBits; }

    // Selection: 80 pixels in from every edge, drawn.
    void Select();
    void Draw();
    bool IsOverArrow(QPoint p) const { return CurtainArrowAt(m_rect, p) != 0; }
    // A press at p: true when it grabs an arrow.
    bool Press(QPoint p);
    // The grabbed arrows' edges follow the pointer.
    void DragTo(QPoint p);
    // A held pen sample moves the top (or the bottom) edge by dy.
    void MoveEdge(bool top, int dy);

  private:
    IToolSurface& m_surface;
    CurtainRect m_rect;
    int m_nBits = 0;
};

} // namespace pavix::overlay
