#pragma once
// A push button, or a group box frame, whose text colour, background colour
// and font the owner sets. It paints itself with them rather than taking the
// style's colours, so a skinned dialog keeps one look everywhere.
#include <QColor>
#include <QPushButton>

class QPainter;

namespace pavix {

class CButtonEx : public QPushButton {
    Q_OBJECT
  public:
    explicit CButtonEx(const QString& text = {}, QWidget* parent = nullptr);

    void SetTextColour(const QColor& colour);
    void SetBackColour(const QColor& colour);
    // Size in tenths of a point and a face name; replaces the font and repaints.
    void SetPointFont(int tenthsOfPoint, const QString& face);
    // A group box: a titled frame that lets the mouse through to what lies under it.
    void SetGroupBox(bool groupBox);

    QColor TextColour() const { return m_textColour; }
    QColor BackColour() const { return m_backColour; }
    bool IsGroupBox() const { return m_bGroupBox; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PaintButton(QPainter& p);
    void PaintGroupBox(QPainter& p);

    QColor m_textColour{0, 0, 0};
    QColor m_backColour{255, 255, 255};
    bool m_bGroupBox = false;
};

} // namespace pavix
