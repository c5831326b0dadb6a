/*
 * Draws the annotation tools' pointers and the window icon with QPainter at run time instead of
 * loading pictures. A pen colour becomes a cursor id in PenCursorId, and OverlayCursor turns that
 * id back into a colour through the same table, so the two directions stay in step. Each drawn
 * cursor is a transparent 32 x 32 pixmap paired with a hot spot that has to follow its shape.
 * QPixmap needs a running QGuiApplication, so cursors and the icon can be made only once one
 * exists.
 */
#include "overlay/OverlayCursors.h"

#include "overlay/OverlayDefs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pavix::overlay {

namespace {

struct PenCursor {
    // No alpha here: the top byte stays zero, because PenCursorId compares this with a colour
    // whose alpha is masked off.
    QRgb rgb;
    int id;
};

constexpr PenCursor kPenCursors[] = {
    {0x00FF00, IDC_PEN_GREEN},  {0x800000, IDC_PEN_DARK_RED}, {0x008000, IDC_PEN_DARK_GREEN},
    {0x000080, IDC_PEN_NAVY},   {0x808000, IDC_PEN_OLIVE},    {0x008080, IDC_PEN_TEAL},
    {0x800080, IDC_PEN_PURPLE}, {0x808080, IDC_PEN_GREY},     {0xFFFF00, IDC_PEN_YELLOW},
    {0x000000, IDC_PEN_BLACK},  {0xFF0000, IDC_PEN_RED},      {0x0000FF, IDC_PEN_BLUE},
};

// An id without a row in the table gives black, so the caller still gets a pencil to show.
QColor PenColorOf(int id) {
    for (const auto& c : kPenCursors) {
        if (c.id == id)
            return QColor::fromRgb(c.rgb | 0xFF000000u);
    }
    return Qt::black;
}

// A pencil leaning right with its tip at the bottom-left (the hot spot).
QPixmap PencilPixmap(const QColor& body, bool rainbow) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // After the shift and the turn, x runs along the pencil from its tip at (1, 31) up to the
    // right, and y runs across it. The shaft's end at x = 34 lands about 24 pixels right and 24
    // up, near (25, 7), which keeps it inside the picture.
    p.translate(1, 31);
    p.rotate(-45);
    QPainterPath shaft;
    shaft.addRect(8, -3.5, 26, 7);
    QPainterPath tip;
    tip.moveTo(0, 0);
    tip.lineTo(8, -3.5);
    tip.lineTo(8, 3.5);
    tip.closeSubpath();
    if (rainbow) {
        // Spans 8 to 34 like the shaft, which starts at 8 and is 26 long; the two have to change
        // together.
        QLinearGradient g(8, 0, 34, 0);
        g.setColorAt(0.0, Qt::red);
        g.setColorAt(0.33, Qt::yellow);
        g.setColorAt(0.66, Qt::green);
        g.setColorAt(1.0, Qt::blue);
        p.fillPath(shaft, g);
    } else {
        p.fillPath(shaft, body);
    }
    p.fillPath(tip, QColor(240, 210, 160));
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(shaft);
    p.drawPath(tip);
    p.fillRect(QRectF(0, -1, 3, 2), rainbow ? QColor(Qt::red) : body);
    return pm;
}

QPixmap EraserPixmap() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(4, 4, 24, 24);
    p.setPen(QPen(QColor(0, 0, 255), 1));
    p.drawRect(6, 6, 20, 20);
    return pm;
}

QPixmap MagnifierPixmap() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 60, 30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(29, 29));
    p.setPen(QPen(Qt::black, 2.5));
    p.setBrush(QColor(200, 230, 255, 160));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    return pm;
}

QPixmap LampPixmap() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 240, 120));
    p.drawEllipse(QPointF(16, 13), 9, 9);
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(12, 22, 8, 6));
    return pm;
}

QPixmap MoveArrowPixmap() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QPointF c(16, 16);
    for (int k = 0; k < 4; ++k) {
        // Points are turned first and then moved to the centre: for k = 1 the arrow's point (0,
        // -15) turns to (15, 0) and lands on (31, 16).
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(90 * k);
        QPolygonF head({{0, -15}, {-6, -8}, {-2, -8}, {-2, -2}, {2, -2}, {2, -8}, {6, -8}});
        path.addPolygon(t.map(head));
        path.closeSubpath();
    }
    path.setFillRule(Qt::WindingFill);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    p.drawPath(path.simplified());
    return pm;
}

} // namespace

int PenCursorId(QRgb color) {
    for (const auto& c : kPenCursors) {
        // Alpha plays no part in the match: 0xFFFF0000 is compared as 0xFF0000 and gives
        // IDC_PEN_RED.
        if ((color & 0x00FFFFFFu) == c.rgb)
            return c.id;
    }
    return -1;
}

QCursor OverlayCursor(int id) {
    // Relies on the pen ids running without a gap from 439 to 450. The hot spot (1, 30) sits at
    // the pencil's tip.
    if (id >= IDC_PEN_FIRST && id <= IDC_PEN_LAST)
        return QCursor(PencilPixmap(PenColorOf(id), false), 1, 30);
    switch (id) {
    case IDC_COLOR_PENCIL:
        return QCursor(PencilPixmap(Qt::red, true), 1, 30);
    case IDC_ERASER:
        return QCursor(EraserPixmap(), 16, 16);
    case IDC_MAGNIFIER:
        // The hot spot is the centre of the lens, not of the picture, so it moves with the ellipse
        // in MagnifierPixmap.
        return QCursor(MagnifierPixmap(), 12, 12);
    case IDC_FOCUS_LAMP:
        return QCursor(LampPixmap(), 16, 13);
    case IDC_CURTAIN_ARROW:
        return QCursor(MoveArrowPixmap(), 16, 16);
    case IDC_SHAPE:
        return QCursor(Qt::CrossCursor);
    case IDC_TEXT:
        return QCursor(Qt::IBeamCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

QIcon OverlayIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing below is laid out on a 32-unit square; the scale is 0.5 for 16 pixels and
        // 1.5 for 48.
        p.scale(size / 32.0, size / 32.0);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(70, 110, 170));
        p.drawRoundedRect(QRectF(2, 8, 28, 20), 3, 3);
        p.setBrush(QColor(230, 240, 250));
        p.drawRect(QRectF(6, 12, 20, 12));
        p.drawPixmap(QRectF(8, 0, 24, 24), PencilPixmap(Qt::red, false), QRectF(0, 0, 32, 32));
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace pavix::overlay
