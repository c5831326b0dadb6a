/*
 * Edits the position and size of the capture area, typed in or dragged on the screen. Both ways
 * end in the same number fields, and OK passes these through CheckRegion, which either refuses the
 * region or trims it to fit the primary display. The checks need no dialog: they take plain
 * numbers and return the corrected region with the messages to show. The settings copy changes
 * only once a region has passed.
 */
#include "medialib/CDlgFixedRegion.h"

#include "medialib/CRegionSelect.h"
#include "medialib/NoteBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Works in two stages. The refusals come first and the first one ends the check, so a refused
// region carries exactly one message and its numbers as entered. A region that passes is then
// fitted to the display, width and height separately, which can add up to two messages while ok
// stays true. The corner has its own range check only when it is fixed, but its values count in
// the fitting either way.
RegionCheck CheckRegion(int left, int top, int width, int height, bool fixedCorner, QSize display) {
    const int W = display.width();
    const int H = display.height();
    RegionCheck r{true, left, top, width, height, {}};
    auto refuse = [&](const QString& text) {
        r.ok = false;
        r.messages << text;
        return r;
    };
    if (width < 1)
        return refuse(QStringLiteral("The width must be greater than 0"));
    if (width > W)
        return refuse(
            QStringLiteral("The width must be smaller than the screen width (%1)").arg(W));
    if (height < 1)
        return refuse(QStringLiteral("The height must be greater than 0"));
    if (height > H)
        return refuse(
            QStringLiteral("The height must be smaller than the screen height (%1)").arg(H));
    if (fixedCorner) {
        if (left < 1)
            return refuse(QStringLiteral("The left value must be greater than 0"));
        if (left > W)
            return refuse(
                QStringLiteral("The left value must be smaller than the screen width (%1)").arg(W));
        if (top < 1)
            return refuse(QStringLiteral("The top value must be greater than 0"));
        if (top > H)
            return refuse(
                QStringLiteral("The top value must be smaller than the screen height (%1)").arg(H));
    }
    // Touching the edge is allowed. On a display 1920 wide, left 1520 with width 400 ends at 1920
    // and stays; left 1800 with width 400 would end at 2200, so the width becomes 120. With left
    // 1920 no width remains, and the region falls back to left 100, width 320.
    if (r.left + r.width > W) {
        r.width = W - r.left;
        if (r.width < 1) {
            r.left = 100;
            r.width = 320;
        }
        r.messages << QStringLiteral("Value exceed screen width. The width is adjusted to %1")
                          .arg(r.width);
    }
    // The same rule downwards: on a display 1080 high, top 1000 with height 240 becomes height 80,
    // and top 1080 falls back to top 100, height 240.
    if (r.top + r.height > H) {
        r.height = H - r.top;
        if (r.height < 1) {
            r.top = 100;
            r.height = 240;
        }
        r.messages << QStringLiteral("Value exceed screen height. The height is adjusted to %1")
                          .arg(r.height);
    }
    return r;
}

namespace {

QSpinBox* NumberField(int value) {
    auto* box = new QSpinBox;
    // Wide enough to type a wrong value; OK explains what is allowed.
    box->setRange(-99999, 99999);
    // Must follow setRange: a new QSpinBox stops at 99 and would cut a larger stored value down to
    // that.
    box->setValue(value);
    return box;
}

} // namespace

CDlgFixedRegion::CDlgFixedRegion(const CaptureSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Fixed Region"));
    auto* form = new QFormLayout;
    m_pLeft = NumberField(m_settings.CaptureLeft);
    m_pTop = NumberField(m_settings.CaptureTop);
    m_pWidth = NumberField(m_settings.CaptureWidth);
    m_pHeight = NumberField(m_settings.CaptureHeight);
    m_pLeft->setObjectName(QStringLiteral("left"));
    m_pTop->setObjectName(QStringLiteral("top"));
    m_pWidth->setObjectName(QStringLiteral("width"));
    m_pHeight->setObjectName(QStringLiteral("height"));
    m_pFixed = new QCheckBox(QStringLiteral("Fixed Top-Left Corner"));
    m_pFixed->setObjectName(QStringLiteral("fixed"));
    m_pFixed->setChecked(m_settings.FixedLeftTop);
    // Panning follows the pointer in a recorder of a part of the screen; this
    // one records the capture area as set, so the option stays off.
    m_pDragPan = new QCheckBox(QStringLiteral("Drag Corners to Pan"));
    m_pDragPan->setEnabled(false);
    auto* select = new QPushButton(QStringLiteral("Select"));
    form->addRow(m_pFixed);
    form->addRow(QStringLiteral("Left"), m_pLeft);
    form->addRow(QStringLiteral("Top"), m_pTop);
    form->addRow(QStringLiteral("Width"), m_pWidth);
    form->addRow(QStringLiteral("Height"), m_pHeight);
    form->addRow(m_pDragPan);
    form->addRow(select);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_pFixed, &QCheckBox::toggled, this, &CDlgFixedRegion::OnFixedCorner);
    connect(select, &QPushButton::clicked, this, &CDlgFixedRegion::OnSelect);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFixedRegion::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgFixedRegion::reject);
    // The box was ticked before its signal was connected, so the initial state of Left and Top is
    // set by hand.
    OnFixedCorner(m_settings.FixedLeftTop);
}

// A disabled field keeps its number, and accept() still reads it.
void CDlgFixedRegion::OnFixedCorner(bool on) {
    m_pLeft->setEnabled(on);
    m_pTop->setEnabled(on);
}

void CDlgFixedRegion::OnSelect() {
    // The region is taken once the user has dragged it, from the chooser's signal.
    auto* chooser = new CRegionSelect(this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QDialog::accepted, this, [this, chooser] {
        const QRect r = chooser->Selection();
        m_pWidth->setValue(r.width());
        m_pHeight->setValue(r.height());
        // Without a fixed corner the drag supplies only the size, and Left and Top keep their
        // numbers.
        if (m_pFixed->isChecked()) {
            m_pLeft->setValue(r.left());
            m_pTop->setValue(r.top());
        }
    });
    chooser->open();
}

// Shows the messages before looking at ok, so the user also hears of an adjustment that is
// accepted. A refusal returns without calling QDialog::accept(), which leaves the dialog open and
// the settings copy unchanged.
void CDlgFixedRegion::accept() {
    const RegionCheck r =
        CheckRegion(m_pLeft->value(), m_pTop->value(), m_pWidth->value(), m_pHeight->value(),
                    m_pFixed->isChecked(), PrimaryDisplaySize());
    for (const QString& text : r.messages)
        NoteBox(text);
    if (!r.ok)
        return;
    // Taken from the check's result, not from the fields, which still show the numbers before any
    // trimming.
    m_settings.CaptureLeft = r.left;
    m_settings.CaptureTop = r.top;
    m_settings.CaptureWidth = r.width;
    m_settings.CaptureHeight = r.height;
    m_settings.FixedLeftTop = m_pFixed->isChecked();
    QDialog::accept();
}
