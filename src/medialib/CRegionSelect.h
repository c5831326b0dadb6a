#pragma once
// A full-screen window on which the user drags the capture rectangle.
#include <QDialog>
#include <QPoint>
#include <QRect>

class CRegionSelect : public QDialog {
    Q_OBJECT
  public:
    explicit CRegionSelect(QWidget* parent = nullptr);
    // In screen pixels; its top-left is where the drag began.
    QRect Selection() const { return m_selection; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPoint m_start;
    QRect m_selection;
    bool m_bDragging = false;
};
