#pragma once
// The focus lamp: the overlay black but for one lit rectangle or ellipse.
#include "overlay/CLensTool.h"
#include "overlay/OverlaySettings.h"

#include <QList>

class QPainter;

namespace pavix::overlay {

class CFocusLampTool final : public CLensTool {
  public:
    using CLensTool::CLensTool;

    // The parameter dialog edits these in place.
    FocusLampSettings& Settings() { return m_settings; }
    const FocusLampSettings& Settings() const { return m_settings; }

    QSize Size() const override { return {m_settings.width, m_settings.height}; }
    bool IsEllipse() const override { return m_settings.type == 2; }
    void Draw(LensRepaint how = LensRepaint::Changed) override;

    // Hot keys: 10 pixels larger (at most the overlay) or smaller (at least 40).
    void Grow(bool larger);
    // A held pen sample grows the lamp by a twentieth of its movement.
    void GrowBy(int dx, int dy);
    void AddMenuItems(QList<OverlayMenuItem>& items) const;
    // False when id is none of the lamp's menu commands.
    bool OnMenuCommand(int id);
    // Frees the frame the lamp keeps while it is in use.
    void ReleasePictures() { m_frame = QImage(); }

  protected:
    void SetSize(QSize size) override {
        m_settings.width = size.width();
        m_settings.height = size.height();
    }
    int& GrabbedHandle() override { return m_settings.grabbedHandle; }

  private:
    // The lit shape and its frame the quick way; false where it cannot.
    bool DrawLitShape(QPainter& p, const QRect& lamp);

    FocusLampSettings m_settings;
    QImage m_frame; // black outside the shape, the outline, clear inside
    int m_nFrameType = 0;
};

} // namespace pavix::overlay
