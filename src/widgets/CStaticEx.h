#pragma once
// A text label whose text colour, background colour and font the owner sets.
#include <QColor>
#include <QLabel>

namespace pavix {

class CStaticEx : public QLabel {
    Q_OBJECT
  public:
    explicit CStaticEx(const QString& text = {}, QWidget* parent = nullptr);

    void SetTextColour(const QColor& colour);
    void SetBackColour(const QColor& colour);
    // Size in tenths of a point and a face name; replaces the font and repaints.
    void SetPointFont(int tenthsOfPoint, const QString& face);

    QColor TextColour() const { return m_textColour; }
    QColor BackColour() const { return m_backColour; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_textColour{0, 0, 0};
    QColor m_backColour{255, 255, 255};
};

} // namespace pavix
