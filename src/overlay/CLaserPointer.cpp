/*
 * Keeps a queue of timed pen positions and paints them as a fading red line that ends in a glowing
 * dot. MoveTo appends a mark and asks for a repaint of the areas it touches; the timer calls Fade,
 * which repaints the marks and drops expired ones. Paint works out the strengths from the marks'
 * ages and changes no state. MoveTo has no effect until SetOn(true).
 */
#include "overlay/CLaserPointer.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace pavix::overlay {

namespace {

const QColor kLaserRed(255, 24, 24);

// 1 for a fresh point, falling to 0 over the trail's life.
qreal TrailStrength(Tick age) {
    return age >= CLaserPointer::kTrailMs ? 0.0
                                          : 1.0 - static_cast<qreal>(age) / CLaserPointer::kTrailMs;
}

// Full for the hold time, then a straight fall to 0: at an age of 550 ms it is 1 - (550 - 400) /
// 300 = 0.5.
qreal DotStrength(Tick age) {
    if (age <= CLaserPointer::kDotHoldMs)
        return 1.0;
    if (age >= CLaserPointer::kDotGoneMs)
        return 0.0;
    return 1.0 - static_cast<qreal>(age - CLaserPointer::kDotHoldMs) /
                     (CLaserPointer::kDotGoneMs - CLaserPointer::kDotHoldMs);
}

} // namespace

CLaserPointer::CLaserPointer(std::function<void(const QRect&)> repaint)
    : m_repaint(std::move(repaint)) {
    m_fadeTimer.setInterval(kFadeStepMs);
    connect(&m_fadeTimer, &QTimer::timeout, this, &CLaserPointer::Fade);
}

void CLaserPointer::SetOn(bool on) {
    if (on == m_bOn)
        return;
    m_bOn = on;
    if (on)
        return;
    // The areas to wipe are worked out from the marks, so they are requested before the trail is
    // cleared.
    RepaintAll();
    m_trail.clear();
    m_fadeTimer.stop();
}

void CLaserPointer::MoveTo(QPointF p) {
    if (!m_bOn)
        return;
    if (!m_trail.empty())
        m_repaint(MarkArea(m_trail.size() - 1)); // the dot leaves its place
    m_trail.push_back({p, GetTickCount()});
    m_repaint(MarkArea(m_trail.size() - 1));
    // Starting a running timer would begin its interval again, and moves closer together than 40
    // ms would keep putting Fade off.
    if (!m_fadeTimer.isActive())
        m_fadeTimer.start();
}

void CLaserPointer::Fade() {
    // Everything visible changes its strength: repaint it, then drop what is gone.
    RepaintAll();
    const Tick now = GetTickCount();
    // The newest mark stays although its trail time is over, because the dot outlasts the trail:
    // 700 ms against 250.
    while (m_trail.size() > 1 && now - m_trail.front().time >= kTrailMs)
        m_trail.pop_front();
    if (!m_trail.empty() && now - m_trail.back().time >= kDotGoneMs)
        m_trail.clear();
    if (m_trail.empty())
        m_fadeTimer.stop();
}

QRect CLaserPointer::MarkArea(std::size_t index) const {
    const QPointF to = m_trail[index].pos;
    const QPointF from = index > 0 ? m_trail[index - 1].pos : to;
    // The dot reaches furthest, and 2 more pixels cover its smoothed edge: a segment from (10, 10)
    // to (30, 20) gives x from -4 to 44 and y from -4 to 34.
    const qreal r = kDotRadius + 2;
    return QRectF(from, to).normalized().adjusted(-r, -r, r, r).toAlignedRect();
}

QRect CLaserPointer::Area() const {
    QRect area;
    for (std::size_t i = 0; i < m_trail.size(); ++i)
        area |= MarkArea(i);
    return area;
}

void CLaserPointer::RepaintAll() {
    for (std::size_t i = 0; i < m_trail.size(); ++i)
        m_repaint(MarkArea(i));
}

void CLaserPointer::Paint(QPainter& painter) const {
    if (m_trail.empty())
        return;
    const Tick now = GetTickCount();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 1; i < m_trail.size(); ++i) {
        // A segment takes the age of its newer end; at half strength it is 6 wide with an alpha of
        // 0.4.
        const qreal strength = TrailStrength(now - m_trail[i].time);
        if (strength <= 0)
            continue;
        QColor c = kLaserRed;
        c.setAlphaF(0.8 * strength);
        painter.setPen(QPen(c, kDotRadius * strength, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(m_trail[i - 1].pos, m_trail[i].pos);
    }
    const qreal dot = DotStrength(now - m_trail.back().time);
    if (dot > 0) {
        const QPointF at = m_trail.back().pos;
        QRadialGradient glow(at, kDotRadius);
        QColor core(255, 235, 235), mid = kLaserRed, edge = kLaserRed;
        core.setAlphaF(dot);
        mid.setAlphaF(dot);
        edge.setAlphaF(0);
        glow.setColorAt(0.0, core);
        glow.setColorAt(0.2, core);
        glow.setColorAt(0.5, mid);
        glow.setColorAt(1.0, edge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(at, kDotRadius, kDotRadius);
    }
    painter.restore();
}

} // namespace pavix::overlay
