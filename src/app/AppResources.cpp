#include "app/AppResources.h"

#include "platform/CommandIds.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace pavix {
namespace {

// A tablet with a pen across it, in the product's blue.
QPixmap DrawTabletIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.setPen(QPen(QColor(20, 40, 90), 1.5 * s));
    p.setBrush(QColor(40, 110, 200));
    p.drawRoundedRect(QRectF(3 * s, 6 * s, 26 * s, 20 * s), 3 * s, 3 * s);
    p.setBrush(QColor(220, 235, 250));
    p.drawRect(QRectF(7 * s, 9 * s, 18 * s, 14 * s));
    p.setPen(QPen(QColor(30, 30, 30), 2.5 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12 * s, 20 * s), QPointF(27 * s, 4 * s));
    return pixmap;
}

} // namespace

// The tablet with a red recording dot in its lower right corner.
QPixmap DrawRecordingIcon(int size) {
    QPixmap pixmap = DrawTabletIcon(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.setPen(QPen(Qt::white, 1.5 * s));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(17 * s, 17 * s, 14 * s, 14 * s));
    return pixmap;
}

QIcon LoadIconResource(int id) {
    // The tray and window icons share one picture.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(id == kTrayRecordingIconId ? DrawRecordingIcon(size) : DrawTabletIcon(size));
    return icon;
}

std::unique_ptr<QMenu> LoadMenuResource(int id) {
    if (id != kTrayMenuId)
        return nullptr;
    struct Item {
        unsigned command; // 0 is a separator
        const char* text;
    };
    // Touch board users have no other way to their calibration, so it
    // follows the screen calibration.
    static const Item items[] = {
        {ID_SCREEN_CALIBRATION, "Screen Calibration"},
        {ID_BOARD_CALIBRATION, "Touch Board Calibration"},
        {0, nullptr},
        {ID_CHANNEL, "Change Device Channel"},
        {ID_RECORDING_SETTINGS, "Recording Settings ..."},
        {ID_HELP, "Help(&H)"},
        {0, nullptr},
        {ID_APP_ABOUT, "About ..."},
        {ID_APP_EXIT, "Exit(&X)"},
    };
    auto menu = std::make_unique<QMenu>();
    for (const Item& item : items) {
        if (!item.command) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
        if (item.command == ID_BOARD_CALIBRATION) {
            // The controller fills it with the present screens each time it opens.
            QMenu* screens = menu->addMenu(QStringLiteral("Pen on Screen"));
            screens->setObjectName(QStringLiteral("PenScreenMenu"));
        }
    }
    return menu;
}

} // namespace pavix
