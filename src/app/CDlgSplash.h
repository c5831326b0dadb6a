#pragma once
// The greeting window at start: a picture strip scrolling across the
// product background until the user clicks.
#include "app/ShellPictures.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

namespace pavix {

class CDlgSplash : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kWidth = 492;
    static constexpr int kHeight = 324;
    static constexpr int kStripWidth = 600;
    static constexpr int kStripHeight = 108;
    static constexpr int kPartWidth = 150;
    static constexpr int kShownWidth = 490;
    static constexpr int kStripX = 1;
    static constexpr int kStripY = 149;
    static constexpr int kTickMs = 50;

    // The edition comes from the string table.
    explicit CDlgSplash(QWidget* parent = nullptr);
    // loader replaces the program's pictures (empty: the program's own).
    CDlgSplash(int edition, QWidget* parent, ShellPictureLoader loader = {});

    int Offset() const { return m_nOffset; }
    // One timer step: the offset runs 0..600 and starts again at 0.
    void Tick();
    // The background with the strip part at the current offset, in device pixels.
    QImage ComposeFrame() const;
    // The composed 600 x 108 strip (device pixels).
    const QImage& Strip() const { return m_strip; }
    bool ShowsStrip() const { return m_bShowStrip; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void LoadPictures();

    ShellPictureLoader m_fnLoader;
    qreal m_dRatio = 1.0;
    QImage m_strip;
    QImage m_background;
    QTimer m_timer;
    int m_nOffset = 0;
    bool m_bShowStrip = true;
};

} // namespace pavix
