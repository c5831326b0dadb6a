#pragma once
// The laser pointer: a bright dot with a short fading trail that follows the
// pen. It lives on the window only, painted over whatever the window shows
// (never into the canvas, so neither undo nor a saved picture sees it), and
// asks to repaint only where its dot and trail are. Its fade timer runs only
// while something of it is still visible.
#include "platform/Tick.h"

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QTimer>

#include <deque>
#include <functional>

class QPainter;

namespace pavix::overlay {

class CLaserPointer : public QObject {
    Q_OBJECT
  public:
    // repaint: the window shows rect (client units) again.
    explicit CLaserPointer(std::function<void(const QRect&)> repaint);

    // Off wipes what is still visible.
    void SetOn(bool on);
    bool IsOn() const { return m_bOn; }
    // The pen is at p now.
    void MoveTo(QPointF p);
    // Draws the dot and trail as they are now.
    void Paint(QPainter& painter) const;
    // One step of the fade timer: what has faded away is repainted and dropped.
    void Fade();

    bool Visible() const { return !m_trail.empty(); }
    bool FadeTimerRunning() const { return m_fadeTimer.isActive(); }
    // Where the dot and trail are on the window.
    QRect Area() const;

    // How long a trail point lasts, how long the dot stays bright after the
    // last move and when it is gone.
    static constexpr Tick kTrailMs = 250;
    static constexpr Tick kDotHoldMs = 400;
    static constexpr Tick kDotGoneMs = 700;
    static constexpr int kFadeStepMs = 40;
    static constexpr qreal kDotRadius = 12; // the glow; the core is half

  private:
    struct Mark {
        QPointF pos;
        Tick time;
    };
    // The square a mark and the segment leading to it cover.
    QRect MarkArea(std::size_t index) const;
    void RepaintAll();

    std::function<void(const QRect&)> m_repaint;
    bool m_bOn = false;
    std::deque<Mark> m_trail; // oldest first; the last is the dot
    QTimer m_fadeTimer;
};

} // namespace pavix::overlay
