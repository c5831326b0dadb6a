/*
 * Builds the whole guide in the constructor: wrapped text labels inside a scroll area, a row with
 * the check box and two buttons below it, then a size and position derived from the work area. The
 * dialog stores and starts nothing itself. Its outcome is the result code, read together with
 * CalibrationCommand and DontShowAgain.
 */
#include "app/CDlgWelcome.h"

#include "platform/CommandIds.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "platform/WorkAreaFit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pavix {

namespace {
constexpr int kTextWidth = 460; // a comfortable line at the default font
} // namespace

CDlgWelcome::CDlgWelcome(bool touchFrame, const QRect& workArea, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | AboveAllWindowFlags()),
      m_nCalibration(touchFrame ? ID_BOARD_CALIBRATION : ID_SCREEN_CALIBRATION) {
    setWindowTitle(LoadString(IDS_WELCOME_TITLE));

    auto* body = new QWidget;
    auto* text = new QVBoxLayout(body);
    for (unsigned id :
         {IDS_WELCOME_TOOLBAR, IDS_WELCOME_BOARD, IDS_WELCOME_KEYS, IDS_WELCOME_CALIBRATE}) {
        auto* label = new QLabel(LoadString(id));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        text->addWidget(label);
    }
    text->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The labels wrap and the body gets a fixed width below, so only vertical scrolling is needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_pCalibrate = new QPushButton(
        LoadString(touchFrame ? IDS_WELCOME_BOARD_CALIBRATION : IDS_WELCOME_SCREEN_CALIBRATION),
        this);
    m_pCalibrate->setDefault(true);
    // Ends with 2, distinct from QDialog's Rejected (0) and Accepted (1), so the result tells
    // calibrating from plain closing.
    connect(m_pCalibrate, &QPushButton::clicked, this, [this] { done(kCalibrate); });
    m_pClose = new QPushButton(LoadString(IDS_WELCOME_CLOSE), this);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);
    m_pDontShow = new QCheckBox(LoadString(IDS_WELCOME_DONT_SHOW), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pDontShow);
    buttons->addStretch(1);
    buttons->addWidget(m_pCalibrate);
    buttons->addWidget(m_pClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);

    // As large as the text wants, never larger than the work area: the text
    // scrolls instead.
    body->setFixedWidth(kTextWidth);
    // A scroll area caps its own size hint, so long text would open needlessly cramped. The body's
    // full height is therefore added to the button's, with 40 pixels to spare for margins.
    const QSize wanted = sizeHint().expandedTo(
        QSize(kTextWidth + 40, body->sizeHint().height() + m_pClose->sizeHint().height() + 40));
    const QSize room = workArea.isEmpty() ? wanted : workArea.size();
    const QSize size = wanted.boundedTo(room);
    // The body must shrink with the window, since the horizontal bar is off and would leave cut
    // text unreachable. A 400 pixel wide work area gives a body of 360; the text wraps into more
    // lines and scrolls.
    if (size.width() < kTextWidth + 40)
        body->setFixedWidth(std::max(100, size.width() - 40));
    setMaximumSize(room);
    resize(size);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(workArea.center());
    move(KeepInside(frame, workArea.isEmpty() ? frame : workArea).topLeft());
}

bool CDlgWelcome::DontShowAgain() const {
    return m_pDontShow->isChecked();
}

} // namespace pavix
