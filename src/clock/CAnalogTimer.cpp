/*
 * Draws a clock face into an off-screen frame and shows that frame on the widget. A timer tick
 * advances the shown time and calls Refresh, which renders at once if the widget is visible and
 * otherwise marks the frame stale for paintEvent to make. Render lays down the face and box, then
 * the digits, then the hands, loading the skin images when they are missing. Setters that don't
 * call Refresh, such as those for the skin, colours and count, leave the old frame up until the
 * next render.
 */
#include "clock/CAnalogTimer.h"

#include "clock/ClockArtwork.h"
#include "clock/HandGeometry.h"
#include "clock/ScreenPixelSource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimerEvent>

namespace pavix::clock {
namespace {

constexpr QPoint kBoxPos(260, 190);
// The text starts at (2, 1) inside its own image, so it begins at (263, 190) in the frame.
constexpr QPoint kDigitsPos(261, 189);
constexpr QSize kDigitsSize(51, 20);
constexpr int kDigitsCellHeight = 18;

QScreenPixelSource& ScreenGrab() {
    static QScreenPixelSource source;
    return source;
}

// The face is copied leaving out its key colour; the key pixels become transparent once.
QImage Keyed(const QImage& image, QRgb key) {
    // The edits below leave the caller's image untouched. A zero word is fully transparent in the
    // premultiplied format; a null image has no rows and comes back null.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb rgbKey = key & 0xFFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if ((row[x] & 0xFFFFFF) == rgbKey)
                row[x] = 0;
        }
    }
    return keyed;
}

// Runs backwards: black gives 255 and white 0.
int Luminance(QRgb c) {
    return static_cast<int>(255.0 - (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)));
}

} // namespace

// The back and face key colours start equal, which lets Render take its plain copy.
CAnalogTimer::CAnalogTimer(QWidget* parent)
    : QWidget(parent), m_tmShown(QDateTime::currentDateTime()), m_crBack(qRgb(255, 0, 255)),
      m_crFaceKey(qRgb(255, 0, 255)), m_crSecond(qRgb(254, 80, 90)),
      m_crMinute(qRgb(107, 209, 255)), m_crHour(qRgb(107, 209, 255)) {
    // Every pixel comes from the buffer, so there is nothing to erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

CAnalogTimer::~CAnalogTimer() {
    m_timer.stop();
}

void CAnalogTimer::SetFaceBitmaps(int faceBitmap, int boxBitmap) {
    m_imgFace = QImage();
    m_imgFacePlain = QImage();
    m_imgBox = QImage();
    m_nFaceBitmap = faceBitmap;
    m_nBoxBitmap = boxBitmap;
}

void CAnalogTimer::SetHandColors(QRgb second, QRgb minute, QRgb hour) {
    m_crSecond = second;
    m_crMinute = minute;
    m_crHour = hour;
}

void CAnalogTimer::SetAutoContrast(int on) {
    m_bAutoContrast = on;
}

void CAnalogTimer::EnableHourHand(int on) {
    m_bShowHour = on;
    Refresh();
}

void CAnalogTimer::EnableMinuteHand(int on) {
    m_bShowMinute = on;
    Refresh();
}

void CAnalogTimer::EnableSecondHand(int on) {
    m_bShowSecond = on;
    Refresh();
}

void CAnalogTimer::SetFollowClock(int on) {
    m_bFollowClock = on;
}

QDateTime CAnalogTimer::ShownTimeOf(const TimeCount& count) {
    // Hours beyond a day roll into the following days, as a calendar time would.
    const int hours = qMax(0, int(count.hours));
    // 50 hours become 2 o'clock on 10 August; negative hours count as 0.
    const QDate day = QDate(2008, 8, 8).addDays(hours / 24);
    return QDateTime(day, QTime(hours % 24, count.minutes, count.seconds), Qt::LocalTime);
}

// While the face follows the clock, the next Render replaces this time, so following has to be
// turned off first.
void CAnalogTimer::SetTimeCount(const TimeCount& count) {
    m_timeCount = count;
    m_tmShown = ShownTimeOf(count);
}

void CAnalogTimer::StartClock() {
    m_timer.start(1000, this);
    Refresh();
    m_bStopped = 0;
}

// Only the ticks end; the count stays as it is, and StartClock goes on from there.
void CAnalogTimer::StopClock() {
    m_timer.stop();
    m_bStopped = 1;
}

// Loads the skin if need be, so the size is known before the first paint; with no skin set it is
// empty.
QSize CAnalogTimer::GetFaceSize() {
    if (m_imgFace.isNull())
        BuildImages();
    return m_imgFace.size();
}

void CAnalogTimer::SetPixelSource(IScreenPixelSource* source) {
    m_pPixelSource = source;
}

// With mode 0 the shown time moves on by a second here, unless the face follows the clock: then
// Render reads the current time itself.
void CAnalogTimer::OnTick() {
    if (m_timeCount.mode != 0) {
        m_timeCount.Step();
        m_tmShown = ShownTimeOf(m_timeCount);
    } else if (!m_bFollowClock) {
        m_tmShown = m_tmShown.addSecs(1);
    }
    Refresh();
}

void CAnalogTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId())
        OnTick();
    else
        QWidget::timerEvent(event);
}

// An image is loaded only while it is null and its id is not 0, so SetFaceBitmaps forces a reload
// by clearing both.
void CAnalogTimer::BuildImages() {
    if (m_imgFace.isNull() && m_nFaceBitmap) {
        m_imgFacePlain = LoadClockBitmap(m_nFaceBitmap);
        m_imgFace = Keyed(m_imgFacePlain, m_crFaceKey);
    }
    if (m_imgBox.isNull() && m_nBoxBitmap)
        m_imgBox = LoadClockBitmap(m_nBoxBitmap);
}

QString CAnalogTimer::DigitalText() const {
    const QTime t = m_tmShown.time();
    return QString::asprintf("%02d:%02d", t.minute(), t.second());
}

bool CAnalogTimer::Render(QImage& buffer) {
    // Without both ids the buffer is left untouched.
    if (!m_nFaceBitmap || !m_nBoxBitmap)
        return false;
    BuildImages();
    // Read once per frame, so that digits and hands agree.
    if (m_bFollowClock)
        m_tmShown = QDateTime::currentDateTime();
    // A new buffer starts with undefined pixels; either branch below covers the whole of it.
    if (buffer.size() != size() || buffer.format() != QImage::Format_RGB32)
        buffer = QImage(size(), QImage::Format_RGB32);
    {
        // The scope ends this painter before the digits and hands write to the buffer's memory
        // directly.
        QPainter p(&buffer);
        if (m_crBack == m_crFaceKey && m_imgFacePlain.size() == buffer.size()) {
            // Leaving out key pixels over a key-coloured fill is a plain copy.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, m_imgFacePlain);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p.fillRect(buffer.rect(), QColor::fromRgb(m_crBack));
            p.drawImage(0, 0, m_imgFace);
        }
        if (m_bShowDigital)
            p.drawImage(kBoxPos, m_imgBox);
    }
    if (m_bShowDigital)
        DrawDigitalBox(buffer);
    DrawHands(buffer);
    return true;
}

void CAnalogTimer::DrawDigitalBox(QImage& buffer) {
    if (!m_bFontReady) {
        // The box was drawn for an 18-pixel character cell; find the size that fills it.
        m_fontDigits = font();
        m_fontDigits.setFamily(QStringLiteral("Arial"));
        m_fontDigits.setStyleStrategy(QFont::PreferAntialias);
        // Fitted once per face: from 18 pixels down until the line height is at most 18, stopping
        // at 6 in any case.
        int pixels = kDigitsCellHeight;
        m_fontDigits.setPixelSize(pixels);
        while (pixels > 6 && QFontMetrics(m_fontDigits).height() > kDigitsCellHeight)
            m_fontDigits.setPixelSize(--pixels);
        m_bFontReady = true;
    }
    QImage text(kDigitsSize, QImage::Format_RGB32);
    text.fill(kKeyColor);
    {
        QPainter p(&text);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_fontDigits);
        p.setPen(Qt::black);
        p.drawText(QRect(QPoint(2, 1), kDigitsSize), Qt::AlignLeft | Qt::AlignTop, DigitalText());
    }
    // Copy the text leaving out the magenta around the digits.
    for (int y = 0; y < text.height(); ++y) {
        // Raw writes aren't clipped, so a buffer too small to hold the digits' place needs these
        // checks.
        const int by = kDigitsPos.y() + y;
        if (by < 0 || by >= buffer.height())
            continue;
        const QRgb* src = reinterpret_cast<const QRgb*>(text.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(buffer.scanLine(by));
        for (int x = 0; x < text.width(); ++x) {
            const int bx = kDigitsPos.x() + x;
            if (bx >= 0 && bx < buffer.width() && (src[x] & 0xFFFFFF) != (kKeyColor & 0xFFFFFF))
                dst[bx] = src[x];
        }
    }
}

void CAnalogTimer::DrawHands(QImage& buffer) {
    QRgb minute = m_crMinute;
    QRgb hour = m_crHour;
    // -1 makes the lines blend with the frame; under automatic contrast their edges blend with the
    // sampled desktop colour instead.
    std::int64_t back = -1;
    if (m_bAutoContrast) {
        IScreenPixelSource& source = m_pPixelSource ? *m_pPixelSource : ScreenGrab();
        QRgb behind = 0;
        // If the source can't answer, the minute colour stands in for the desktop: the default
        // (107, 209, 255) has a Luminance of 71 and gives black hands.
        if (source.PixelAt(mapToGlobal(QPoint(width() / 2, height() / 2)), &behind))
            behind &= 0xFFFFFF;
        else
            behind = m_crMinute & 0xFFFFFF;
        // Grey 160 gives about 95, below 105, so black; grey 128 gives about 127, so white. The
        // second hand keeps its own colour.
        back = behind;
        // A light desktop gets black hands, a dark one white.
        minute = hour = Luminance(behind) < 105 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    // Hands are laid out on the skin's size, not the widget's, as the face is drawn unscaled at
    // the origin. Later hands go over earlier ones, the second hand last.
    const int w = m_imgFace.width();
    const int h = m_imgFace.height();
    const QTime t = m_tmShown.time();
    if (m_bShowMinute) {
        for (const QLine& l : MinuteHand(t.minute(), w, h))
            DrawWuLine(buffer, l.x1(), l.y1(), l.x2(), l.y2(), minute, back);
    }
    if (m_bShowHour) {
        for (const QLine& l : HourHand(t.hour(), t.minute(), w, h))
            DrawWuLine(buffer, l.x1(), l.y1(), l.x2(), l.y2(), hour, back);
    }
    if (m_bShowSecond) {
        for (const QLine& l : SecondHand(t.second(), w, h))
            DrawWuLine(buffer, l.x1(), l.y1(), l.x2(), l.y2(), m_crSecond, back);
    }
}

void CAnalogTimer::Refresh() {
    // The frame is made before it is painted, so the window can take its shape
    // from it first and never shows key pixels of a stale shape.
    if (isVisible() && Render(m_imgLastFrame)) {
        m_bFrameStale = false;
        emit FramePainted();
    } else {
        // paintEvent makes the frame once the widget is shown.
        m_bFrameStale = true;
    }
    update();
}

void CAnalogTimer::paintEvent(QPaintEvent*) {
    // Catches frames that Refresh could not make and a widget resized since. If Render fails,
    // nothing is drawn and the next paint tries again.
    if (m_bFrameStale || m_imgLastFrame.size() != size()) {
        if (!Render(m_imgLastFrame))
            return;
        m_bFrameStale = false;
        // Not from inside a paint: the window's shape changes after it.
        QMetaObject::invokeMethod(this, &CAnalogTimer::FramePainted, Qt::QueuedConnection);
    }
    QPainter p(this);
    p.drawImage(0, 0, m_imgLastFrame);
}

} // namespace pavix::clock
