/*
 * Plays a pen tablet by hand: mouse input becomes pen state, and pen state becomes text commands
 * on a local socket. Raw mouse motion, or a drag on the dark area, updates one shared virtual pen.
 * Tip changes are sent at once, while motion only marks the pen as moved and a 5 ms timer sends
 * the samples. A running calibration has the pen to itself, so motion, tip changes and the timer
 * check the player first. A lost connection is retried a second later, and commands given
 * meanwhile are dropped.
 */
#include "TabletWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

using tablet::kMaxX;
using tablet::kMaxY;
using tablet::ReportKind;

namespace {

struct HotKey {
    int number;
    const char* label;
};
// The tablet's keys by number, labelled with what the program does with them.
constexpr HotKey kHotKeys[] = {
    {3, "Up"},        {7, "Down"},         {5, "Left"},       {6, "Right"},  {4, "Enter"},
    {15, "Esc"},      {10, "Page Up"},     {11, "Page Down"}, {9, "Click"},  {8, "Right down"},
    {16, "Right up"}, {17, "Left up"},     {2, "Overlay"},    {13, "Clear"}, {12, "Alt+Tab"},
    {14, "Alt+F4"},   {1, "Show desktop"}, {20, "Key 20"},
};

constexpr std::uint32_t kPresetIds[] = {0x80000001u, 0x80000002u};
constexpr int kStreamIntervalMs = 5; // a pen that touches keeps reporting, still or not
// At 200 timer samples a second this is at most 100 s of touch, since a still pen adds points too.
constexpr int kMaxStrokePoints = 20000;

QString IdText(std::uint32_t id) {
    return QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

} // namespace

// The dark area: shows where the pen is and what it wrote, in device units,
// and is the pen itself (a drag) when the mouse is not taken over.
class PadArea final : public QWidget {
  public:
    explicit PadArea(TabletWindow* owner) : QWidget(owner), m_owner(owner) {
        setObjectName(QStringLiteral("pad"));
        setMinimumSize(400, 300);
        // Without tracking, Qt delivers moves only while a button is held, and the pen could not
        // hover.
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }

    // A place in the area as a fraction of the pad.
    QPointF Fraction(QPointF local) const {
        // In an area 401 wide, x = 100 gives 0.25, which MoveTo turns into 1023.75 and X() into
        // 1024. The max keeps a one pixel wide area from dividing by zero. A drag that leaves the
        // area gives values outside 0..1; MoveTo clamps them.
        return {local.x() / std::max(1, width() - 1), local.y() / std::max(1, height() - 1)};
    }

    void SetHint(const QString& hint) {
        m_hint = hint;
        update();
    }
    // A pen sample that was sent (live or from the calibration).
    void Pen(int x, int y, bool down) {
        QPointF p(x, y);
        // A stroke begins only where the pen goes from up to down, so hovering between two touches
        // leaves no line. The first down sample finds m_wasDown false, which is why back() below
        // has a stroke to take.
        if (down && !m_wasDown)
            m_strokes.push_back({});
        if (down) {
            m_strokes.back().push_back(p);
            ++m_points;
            // Whole strokes go, oldest first, but never the one being written, even if it alone
            // exceeds the limit. Strokes of 15000, 4000 and 1001 points make 20001, so the first
            // is dropped and 5001 remain.
            while (m_points > kMaxStrokePoints && m_strokes.size() > 1) {
                m_points -= m_strokes.front().size();
                m_strokes.pop_front();
            }
        }
        m_wasDown = down;
        m_at = p;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(40, 44, 52));
        DrawGuides(p);
        p.setPen(QPen(QColor(200, 200, 200), 2));
        // Lines join neighbouring points, so a stroke of a single point draws nothing here.
        for (const auto& stroke : m_strokes)
            for (int i = 1; i < stroke.size(); ++i)
                p.drawLine(ToWidget(stroke[i - 1]), ToWidget(stroke[i]));
        QPointF at = ToWidget(m_at);
        p.setPen(QPen(QColor(120, 200, 255), 1.5));
        // The circle is filled while the pen touches and hollow while it hovers.
        p.setBrush(m_wasDown ? QColor(120, 200, 255) : Qt::NoBrush);
        p.drawEllipse(at, 5, 5);
        p.setPen(QColor(140, 140, 140));
        p.drawText(rect().adjusted(8, 8, -8, -8),
                   Qt::AlignBottom | Qt::AlignLeft | Qt::TextWordWrap, m_hint);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            Report(e, true);
    }
    // A move event has no button of its own, so the tip is read from the buttons held. A move with
    // the left button up therefore reports a hover.
    void mouseMoveEvent(QMouseEvent* e) override { Report(e, e->buttons() & Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            Report(e, false);
    }

  private:
    QPointF ToWidget(QPointF device) const {
        // The inverse of Fraction for device units: 0 lands on the first pixel and kMaxX on the
        // last, so in an area 820 wide x = 4095 is drawn at 819.
        return {device.x() * (width() - 1) / kMaxX, device.y() * (height() - 1) / kMaxY};
    }
    // Where the Calibrate button's taps put the calibrated area: the pad's
    // middle 80 % with the hot-key strip to its right, or the board's targets.
    void DrawGuides(QPainter& p) {
        p.setPen(QPen(QColor(80, 86, 98), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // The divisions are whole-number ones: l is 409, r 3685, t 307 and b 2763.
        const double l = kMaxX / 10, r = kMaxX * 9 / 10, t = kMaxY / 10, b = kMaxY * 9 / 10;
        if (m_owner->Kind() == ReportKind::Pad) {
            p.drawRect(QRectF(ToWidget({l, t}), ToWidget({r, b})));
            // Twelve lines cut the strip into 13 equal cells, each 2456 / 13 or about 189 units
            // high.
            for (int k = 1; k < 13; ++k) {
                double y = t + (b - t) * k / 13;
                p.drawLine(ToWidget({r, y}), ToWidget({double(kMaxX), y}));
            }
        } else {
            for (double x : {l, kMaxX / 2.0, r})
                for (double y : {t, kMaxY / 2.0, b}) {
                    QPointF c = ToWidget({x, y});
                    p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
                    p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
                }
        }
    }
    void Report(QMouseEvent* e, bool down) {
        if (m_owner->PenArmed())
            return; // the pointer is pavix's then; only the mouse's own motion counts
        const QPointF f = Fraction(e->position());
        m_owner->PenFromArea(f.x(), f.y(), down);
    }

    TabletWindow* m_owner;
    QList<QList<QPointF>> m_strokes;
    int m_points = 0;
    bool m_wasDown = false;
    QPointF m_at{kMaxX / 2.0, kMaxY / 2.0};
    QString m_hint;
};

TabletWindow::TabletWindow(QString socketPath, tablet::RawMouse* rawMouse, QWidget* parent)
    : QWidget(parent), m_socketPath(std::move(socketPath)), m_raw(rawMouse) {
    setWindowTitle(QStringLiteral("Pavix virtual tablet"));
    // The keys pavix synthesises go to the focused window: never let that be us.
    setWindowFlags(windowFlags() | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Must run before the first key press or close, since both take their time from this clock and
    // CloseGuard compares the two.
    m_clock.start();
    // The stack keeper deals with X windows, so it is opened only when Qt itself runs on X.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_stack.Open();
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_kind = new QComboBox;
    m_kind->addItem(QStringLiteral("Touch pad"));
    m_kind->addItem(QStringLiteral("Touch board"));
    m_ids = new QComboBox;
    m_ids->setToolTip(QStringLiteral("Device id the pen reports carry"));
    for (auto id : kPresetIds)
        m_ids->addItem(IdText(id), QVariant::fromValue(id));
    // This entry carries no data, which is how ChooseDeviceId tells it from a real id. It has to
    // stay last, because new ids are inserted just before the end.
    m_ids->addItem(QStringLiteral("Other…"));
    auto* channel = new QComboBox;
    channel->addItem(QStringLiteral("Channel change succeeds"), QStringLiteral("ok"));
    channel->addItem(QStringLiteral("Channel change fails"), QStringLiteral("fail"));
    channel->addItem(QStringLiteral("Channel change unanswered"), QStringLiteral("silent"));
    // The combo boxes are connected after they are filled. The first addItem moves the index from
    // -1 to 0 and signals it, which here would call Send during construction, and for m_kind would
    // run UpdatePenControls before the buttons and the pad exist.
    connect(channel, &QComboBox::currentIndexChanged, this, [this, channel] {
        Send(QStringLiteral("channel ") + channel->currentData().toString());
    });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
        UpdatePenControls();
        m_pad->update();
    });
    connect(m_ids, &QComboBox::currentIndexChanged, this, &TabletWindow::ChooseDeviceId);
    top->addWidget(m_kind);
    top->addWidget(new QLabel(QStringLiteral("Id")));
    top->addWidget(m_ids);
    top->addWidget(channel);
    top->addStretch(1);
    layout->addLayout(top);

    auto* pen = new QHBoxLayout;
    m_arm = new QPushButton(QStringLiteral("Pen (use mouse)"));
    m_arm->setCheckable(true);
    m_arm->setToolTip(QStringLiteral(
        "Takes the mouse off the X pointer: its motion moves the pen, the left button is the "
        "pen tip, the middle button switches Drag, the right button gives the mouse back"));
    connect(m_arm, &QPushButton::toggled, this, &TabletWindow::SetArmed);
    m_drag = new QPushButton(QStringLiteral("Drag"));
    m_drag->setCheckable(true);
    m_drag->setToolTip(QStringLiteral(
        "Touch pad samples carry flag bit 1: a touch holds the left button, so the pen writes"));
    // Both a click and the middle mouse button, through toggle(), arrive here. A touching pen
    // reports the new flag at once; a hovering one carries it with its next sample.
    connect(m_drag, &QPushButton::toggled, this, [this](bool on) {
        m_pen.SetDrag(on);
        if (m_pen.Down())
            SendSample();
    });
    m_calibrate = new QPushButton(QStringLiteral("Calibrate"));
    m_calibrate->setToolTip(
        QStringLiteral("Open the calibration in pavix first; this taps its targets for you"));
    connect(m_calibrate, &QPushButton::clicked, this, &TabletWindow::ToggleCalibration);
    m_onTop = new QCheckBox(QStringLiteral("Keep on top"));
    m_onTop->setChecked(true);
    connect(m_onTop, &QCheckBox::toggled, this, [this](bool on) {
        // Changing a window flag hides a visible window, hence the show() below. That leads to
        // showEvent, which passes the possibly new window id to m_stack.
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        m_stack.SetEnabled(on);
        show();
    });
    pen->addWidget(m_arm);
    pen->addWidget(m_drag);
    pen->addWidget(m_calibrate);
    pen->addWidget(m_onTop);
    pen->addStretch(1);
    layout->addLayout(pen);

    m_pad = new PadArea(this);
    layout->addWidget(m_pad, 1);

    auto* keys = new QGridLayout;
    int i = 0;
    for (const auto& key : kHotKeys) {
        auto* b = new QPushButton(QString::fromLatin1(key.label));
        b->setToolTip(QStringLiteral("Tablet key %1").arg(key.number));
        int number = key.number;
        connect(b, &QPushButton::clicked, this, [this, number] {
            // The time is noted before the key goes out, so the guard is already set when the
            // close it may cause comes back. KeySent ignores the other keys.
            m_closeGuard.KeySent(number, m_clock.elapsed());
            Send(QString::fromStdString(tablet::KeyCommand(m_deviceId, number)));
        });
        // Six keys to a row: index 7, Page Down, goes to row 1, column 1.
        keys->addWidget(b, i / 6, i % 6);
        ++i;
    }
    layout->addLayout(keys);

    auto* bottom = new QHBoxLayout;
    auto* unplug = new QPushButton(QStringLiteral("Unplug receiver"));
    auto* replug = new QPushButton(QStringLiteral("Plug receiver in"));
    connect(unplug, &QPushButton::clicked, this, [this] { Send(QStringLiteral("unplug")); });
    connect(replug, &QPushButton::clicked, this, [this] { Send(QStringLiteral("replug")); });
    m_status = new QLabel;
    bottom->addWidget(unplug);
    bottom->addWidget(replug);
    bottom->addWidget(m_status, 1);
    layout->addLayout(bottom);

    // Has to come after all the widgets above are made, as it reaches only children that exist
    // now. A control added further down would keep its own focus policy.
    for (auto* w : findChildren<QWidget*>())
        w->setFocusPolicy(Qt::NoFocus);

    m_stream.setInterval(kStreamIntervalMs);
    m_stream.setTimerType(Qt::PreciseTimer);
    connect(&m_stream, &QTimer::timeout, this, &TabletWindow::StreamTick);
    connect(&m_player, &tablet::ScriptPlayer::Finished, this, &TabletWindow::CalibrationEnded);

    if (m_raw) {
        connect(m_raw, &tablet::RawMouse::Moved, this, &TabletWindow::OnRawMove);
        connect(m_raw, &tablet::RawMouse::MovedTo, this, &TabletWindow::OnRawMoveTo);
        connect(m_raw, &tablet::RawMouse::ButtonChanged, this, &TabletWindow::OnRawButton);
        connect(m_raw, &tablet::RawMouse::DevicesChanged, this, &TabletWindow::UpdatePenControls);
    }
    UpdatePenControls();

    connect(&m_socket, &QLocalSocket::connected, this,
            [this] { ShowStatus(QStringLiteral("connected to ") + m_socketPath); });
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        ShowStatus(QStringLiteral("simulator gone; retrying"));
        QTimer::singleShot(1000, this, [this] { Connect(); });
    });
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        ShowStatus(QStringLiteral("no simulator at %1; retrying").arg(m_socketPath));
        // An error can also occur on a connection that stays up; then there is nothing to retry. A
        // connection that ends is handled by the disconnected handler.
        if (m_socket.state() == QLocalSocket::UnconnectedState)
            QTimer::singleShot(1000, this, [this] { Connect(); });
    });
    connect(&m_socket, &QLocalSocket::readyRead, this, [this] {
        // One signal may bring several answers or part of one. The loop takes the complete lines
        // and leaves an unfinished one in the socket until the rest arrives. Plain "ok" answers
        // are not shown, as streaming would otherwise keep overwriting the status.
        while (m_socket.canReadLine()) {
            QString answer = QString::fromUtf8(m_socket.readLine()).trimmed();
            if (!answer.startsWith(QLatin1String("ok")))
                ShowStatus(answer);
        }
    });
    // Comes after the handlers are connected, so that a result reported during the call itself is
    // not missed.
    Connect();
}

TabletWindow::~TabletWindow() {
    // The window does not own the raw mouse; whoever passes it in must keep it alive longer than
    // the window, as main does by declaring it first.
    if (m_raw)
        m_raw->Ungrab();
}

void TabletWindow::Connect() {
    // Both the disconnected and the error handler may have a retry pending. The second one to fire
    // finds the socket already connecting or connected and does nothing.
    if (m_socket.state() == QLocalSocket::UnconnectedState)
        m_socket.connectToServer(m_socketPath);
}

ReportKind TabletWindow::Kind() const {
    // The index follows the order in which the constructor adds the items: 0 is the pad, 1 the
    // board. Before the combo exists the answer is Pad.
    return m_kind && m_kind->currentIndex() == 1 ? ReportKind::Board : ReportKind::Pad;
}

bool TabletWindow::PenArmed() const {
    // Asked from the raw mouse rather than the button, which SetArmed afterwards sets to match.
    return m_raw && m_raw->Grabbed();
}

void TabletWindow::ShowStatus(const QString& text) {
    m_status->setText(text);
}

void TabletWindow::ChooseDeviceId(int index) {
    QVariant data = m_ids->itemData(index);
    if (data.isValid()) {
        m_deviceId = data.value<std::uint32_t>();
        return;
    }
    // "Other…": ask without waiting; the combo shows the id in use meanwhile.
    const int current = m_ids->findData(QVariant::fromValue(m_deviceId));
    // Blocked, because setting the index back would otherwise call this method again. The block
    // ends with the method; open() returns at once, so the dialog's handler runs later with
    // signals working.
    QSignalBlocker block(m_ids);
    m_ids->setCurrentIndex(current);
    auto* ask = new QInputDialog(this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(QStringLiteral("Device id"));
    ask->setLabelText(QStringLiteral("Device id the pen reports carry (0x hex or decimal):"));
    ask->setTextValue(IdText(m_deviceId));
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& text) {
        bool ok = false;
        // Base 0 goes by the prefix, so 0x80000003 and 2147483651 are the same id.
        uint id = text.trimmed().toUInt(&ok, 0);
        if (!ok) {
            ShowStatus(QStringLiteral("not a device id: ") + text);
            return;
        }
        int at = m_ids->findData(QVariant::fromValue(std::uint32_t(id)));
        if (at < 0) {
            // With the two presets and "Other…" the count is 3: the new id goes to index 2 and
            // "Other…" moves to 3.
            at = m_ids->count() - 1; // before "Other…"
            m_ids->insertItem(at, IdText(id), QVariant::fromValue(std::uint32_t(id)));
        }
        // The index change signals ChooseDeviceId, and that call is what stores the id in
        // m_deviceId. If the id is already the current one, nothing changes.
        m_ids->setCurrentIndex(at);
    });
    ask->open();
}

void TabletWindow::UpdatePenControls() {
    const bool usable = m_raw && m_raw->IsOpen() && m_raw->HasDevices();
    // The button stays enabled while the mouse is grabbed, even if its devices have gone, so the
    // grab can still be switched off here.
    m_arm->setEnabled(usable || PenArmed());
    if (!usable && !PenArmed())
        m_arm->setToolTip(QStringLiteral("Not available: %1. Drag on the dark area instead.")
                              .arg(!m_raw ? QStringLiteral("no XInput 2")
                                   : m_raw->IsOpen()
                                       ? QStringLiteral("no mouse of its own on this X server")
                                       : m_raw->Problem()));
    // Disabling leaves the button checked if it was; Flags keeps the drag bit out of board
    // samples, and it applies again on return to the pad.
    m_drag->setEnabled(Kind() == ReportKind::Pad);
    if (PenArmed())
        m_pad->SetHint(QStringLiteral("The pen follows the mouse: left button writes, middle "
                                      "button switches Drag, right button gives the mouse back."));
    else if (usable)
        m_pad->SetHint(QStringLiteral("Switch on \"Pen (use mouse)\", or drag here to write."));
    else
        m_pad->SetHint(QStringLiteral("Press to touch, move to hover (a touch stays where it "
                                      "began: the pointer is pavix's meanwhile)."));
}

void TabletWindow::SetArmed(bool on) {
    if (!m_raw)
        return;
    if (on && !m_raw->Grabbed()) {
        // A touch begun on the dark area is lifted first, so that m_areaTouch does not stay set
        // and give the grabbed mouse the area's scale.
        if (m_areaTouch)
            EndAreaTouch();
        if (!m_raw->Grab()) {
            QSignalBlocker block(m_arm);
            m_arm->setChecked(false);
            ShowStatus(QStringLiteral("pen not switched on: ") + m_raw->Problem());
        }
    } else if (!on && m_raw->Grabbed()) {
        m_raw->Ungrab();
        // A pen left down would make StreamTick go on sending touches after the mouse is given
        // back.
        if (m_pen.Down()) {
            m_pen.SetDown(false);
            PenTipChanged();
        }
    }
    {
        // This method is also called by the right mouse button, with the push button still
        // checked. The block keeps the correction from calling it a second time through toggled.
        QSignalBlocker block(m_arm);
        m_arm->setChecked(m_raw->Grabbed());
    }
    UpdatePenControls();
}

void TabletWindow::OnRawButton(int button, bool pressed) {
    switch (button) {
    case 1:
        m_pen.SetDown(pressed);
        PenTipChanged();
        break;
    case 2:
        if (pressed && Kind() == ReportKind::Pad)
            m_drag->toggle();
        break;
    case 3:
        if (pressed)
            SetArmed(false);
        break;
    default: // wheel and side buttons
        break;
    }
}

void TabletWindow::PenFromArea(double fx, double fy, bool down) {
    if (m_areaTouch) {
        // Touching, the X pointer goes where pavix puts it: its motion is
        // pavix's answer to our own samples, and following it would chase
        // the pen into a corner of the screen. Only the user's own mouse
        // moves the pen now (OnRawMove), and the pen lifts where it is.
        if (!down)
            EndAreaTouch();
        return;
    }
    // The place is set before the tip, so the first touching sample already carries the point of
    // the press.
    m_pen.MoveTo(fx, fy);
    if (down && !m_pen.Down()) {
        m_areaTouch = true;
        // NaN marks both axes as unknown, so a place left from an earlier touch cannot move this
        // one.
        m_areaAbsolute = {qQNaN(), qQNaN()};
        if (m_raw)
            m_raw->Follow(true);
    }
    // A change of the tip is sent straight away; motion alone waits for the timer.
    if (down != m_pen.Down()) {
        m_pen.SetDown(down);
        PenTipChanged();
    } else {
        PenMoved();
    }
}

void TabletWindow::EndAreaTouch() {
    m_areaTouch = false;
    if (m_raw)
        m_raw->Follow(false);
    if (m_pen.Down()) {
        m_pen.SetDown(false);
        PenTipChanged();
    }
}

void TabletWindow::OnRawMove(double dx, double dy) {
    if (m_areaTouch) { // a count is a pixel of the dark area, as the pointer would go
        // In an area 820 wide one pixel is 4095 / 819 = 5 units, so 3 counts move the pen 15
        // units. Without an area touch the default gain of 2 makes that 6.
        const QPointF perPixel = m_pad->Fraction({1, 1});
        m_pen.MoveBy(dx, dy, perPixel.x() * kMaxX, perPixel.y() * kMaxY);
    } else {
        m_pen.MoveBy(dx, dy);
    }
    PenMoved();
}

void TabletWindow::OnRawMoveTo(double fx, double fy) {
    if (!m_areaTouch) {
        m_pen.MoveTo(fx, fy);
        PenMoved();
        return;
    }
    // An absolute device spans the whole screen: where it points, seen from
    // the dark area.
    if (std::isfinite(fx))
        m_areaAbsolute.setX(fx);
    if (std::isfinite(fy))
        m_areaAbsolute.setY(fy);
    // A report may carry just one axis, but mapping from the screen needs a full point. Until both
    // have been seen the pen stays where it was pressed.
    if (!std::isfinite(m_areaAbsolute.x()) || !std::isfinite(m_areaAbsolute.y()))
        return;
    const QScreen* screen = m_pad->screen();
    if (!screen)
        return;
    // The fractions span the whole virtual desktop, not one monitor. On a desktop 1920 wide
    // starting at 0, x = 0.5 is 959.5, which is then taken relative to the dark area. A point
    // outside the area ends up on the pad's edge through MoveTo.
    const QRectF desktop = screen->virtualGeometry();
    const QPointF global(desktop.left() + m_areaAbsolute.x() * (desktop.width() - 1),
                         desktop.top() + m_areaAbsolute.y() * (desktop.height() - 1));
    const QPointF f = m_pad->Fraction(m_pad->mapFromGlobal(global));
    m_pen.MoveTo(f.x(), f.y());
    PenMoved();
}

void TabletWindow::PenMoved() {
    m_moved = true;
    if (m_player.Running())
        return; // the calibration has the pen
    // The drawing follows each move, while the simulator gets at most one sample per tick however
    // many moves came in between.
    m_pad->Pen(m_pen.X(), m_pen.Y(), m_pen.Down());
    if (!m_stream.isActive())
        m_stream.start();
}

void TabletWindow::PenTipChanged() {
    if (m_player.Running())
        return;
    SendSample();
    if (m_pen.Down() && !m_stream.isActive())
        m_stream.start();
}

void TabletWindow::StreamTick() {
    // A hovering pen that has not moved since the last sample ends the stream; PenMoved or the
    // next touch starts it again. A touching pen keeps it running even when still.
    if (m_player.Running() || (!m_pen.Down() && !m_moved)) {
        m_stream.stop();
        return;
    }
    SendSample();
}

void TabletWindow::SendSample() {
    // Cleared with each sample, so that only motion after this point keeps a hovering pen
    // streaming.
    m_moved = false;
    m_pad->Pen(m_pen.X(), m_pen.Y(), m_pen.Down());
    Send(QString::fromStdString(m_pen.Sample(Kind(), m_deviceId)));
}

void TabletWindow::ToggleCalibration() {
    if (m_player.Running()) {
        const tablet::ScriptStep* last = m_player.LastSent();
        m_player.Stop();
        // Stopping in the middle of a tap would leave the simulated pen down. The last step is
        // repeated at the same place without its pen-down bit, so flags 3 become 2.
        if (last && (last->flags & tablet::kFlagPenDown))
            Send(QString::fromStdString(tablet::PenCommand(Kind(), m_deviceId, last->x, last->y,
                                                           last->flags & ~tablet::kFlagPenDown)));
        CalibrationEnded();
        ShowStatus(QStringLiteral("calibration stopped"));
        return;
    }
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        ShowStatus(QStringLiteral("not connected to the simulator"));
        return;
    }
    // The hand-held pen is lifted and its stream stopped before the first tap, or its samples
    // would mix with those of the script.
    if (m_pen.Down()) {
        m_pen.SetDown(false);
        SendSample();
    }
    m_stream.stop();
    const ReportKind kind = Kind();
    m_calibrate->setText(QStringLiteral("Stop calibration"));
    ShowStatus(kind == ReportKind::Pad ? QStringLiteral("tapping the four corners, 2.2 s apart")
                                       : QStringLiteral("tapping the nine targets"));
    // Each step is drawn on the pad and sent as the command text it already holds; m_pen is not
    // touched, so it keeps its own place through the calibration.
    m_player.Start(tablet::CalibrationScript(kind, m_deviceId),
                   [this](const tablet::ScriptStep& s) {
                       m_pad->Pen(s.x, s.y, s.flags & tablet::kFlagPenDown);
                       Send(QString::fromStdString(s.command));
                   });
}

void TabletWindow::CalibrationEnded() {
    m_calibrate->setText(QStringLiteral("Calibrate"));
    // Also reached from ToggleCalibration after a stop, which then replaces this status with its
    // own.
    if (!m_player.Running())
        ShowStatus(QStringLiteral("calibration taps sent"));
}

void TabletWindow::closeEvent(QCloseEvent* event) {
    if (m_closeGuard.RefuseClose(m_clock.elapsed())) {
        event->ignore();
        ShowStatus(QStringLiteral("the Alt+F4 key reached the tablet; not closing"));
        return;
    }
    // The mouse is given back before the window goes, since the button that would release it goes
    // too.
    if (m_raw)
        m_raw->Ungrab();
    event->accept();
}

void TabletWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once Qt has shown the window (it may make a new native one for new
    // flags), from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { m_stack.SetWindow(winId()); }, Qt::QueuedConnection);
}

void TabletWindow::Send(const QString& command) {
    // Nothing is kept for later, so a simulator that comes back gets current samples and not a
    // backlog of old ones.
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return;
    // The newline ends the command; the answers come back as lines in the same way.
    m_socket.write(command.toUtf8() + '\n');
}
