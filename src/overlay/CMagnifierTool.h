#pragma once
// The magnifier: an enlarged piece of the picture in a lens (the whole
// overlay, a rectangle or an ellipse) over the veiled rest.
#include "overlay/CLensTool.h"
#include "overlay/OverlaySettings.h"

#include <QList>

class QPainter;

namespace pavix::overlay {

class CMagnifierTool final : public CLensTool {
  public:
    using CLensTool::CLensTool;

    // The parameter dialog edits these in place.
    MagnifierSettings& Settings() { return m_settings; }
    const MagnifierSettings& Settings() const { return m_settings; }

    QSize Size() const override { return {m_settings.width, m_settings.height}; }
    bool IsEllipse() const override { return m_settings.type == 3; }
    // The full-screen type has no frame to grab.
    bool HasFrame() const { return m_settings.type != 1; }
    void Draw(LensRepaint how = LensRepaint::Changed) override;

    // Hot keys and the wheel: one scale step up (at most 4) or down (at
    // least 1); false when it stays. The caller redraws.
    bool Scale(bool larger);
    void AddMenuItems(QList<OverlayMenuItem>& items) const;
    // False when id is none of the magnifier's menu commands.
    bool OnMenuCommand(int id);
    // Frees the pictures the lens keeps while it is in use.
    void ReleasePictures() {
        m_veiled = QImage();
        m_lens = QImage();
        m_ring = QImage();
    }

  protected:
    void SetSize(QSize size) override {
        m_settings.width = size.width();
        m_settings.height = size.height();
    }
    int& GrabbedHandle() override { return m_settings.grabbedHandle; }

  private:
    // The canvas under the veil, in the canvas's pixels.
    const QImage& Veiled(const QImage& canvas, int alpha);
    // The rectangle or ellipse lens the quick way; false where it cannot.
    bool DrawFramedLens(QPainter& p, const QRect& dest, const QRect& sourcePixels,
                        const QImage& canvas);

    MagnifierSettings m_settings;
    QImage m_veiled;
    qint64 m_veiledFrom = 0;
    int m_veiledAlpha = -1;
    QImage m_lens; // the enlarged piece
    QImage m_ring; // the outline
    bool m_bRingEllipse = false;
};

} // namespace pavix::overlay
