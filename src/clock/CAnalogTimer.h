#pragma once
// The clock face: a skin bitmap, a digital minutes-and-seconds box and three
// anti-aliased hands, for the current time or for a count stepped each second.
#include "platform/TimeCount.h"

#include <QBasicTimer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QRgb>
#include <QWidget>
#include <cstdint>

namespace pavix::clock {

class IScreenPixelSource;

class CAnalogTimer : public QWidget {
    Q_OBJECT
  public:
    explicit CAnalogTimer(QWidget* parent = nullptr);
    ~CAnalogTimer() override;

    // Drops both images; they are rebuilt from the new ids at the next paint.
    void SetFaceBitmaps(int faceBitmap, int boxBitmap);
    void SetHandColors(QRgb second, QRgb minute, QRgb hour);
    void SetAutoContrast(int on);
    void EnableHourHand(int on);
    void EnableMinuteHand(int on);
    void EnableSecondHand(int on);
    void SetFollowClock(int on);
    // Shows the count as a time of day on 8 August 2008.
    void SetTimeCount(const TimeCount& count);
    void StartClock();
    void StopClock();
    QSize GetFaceSize();

    // One anti-aliased line; backColor -1 blends with the pixels already there.
    static void DrawWuLine(QImage& dc, int x0, int y0, int x1, int y1, QRgb lineColor,
                           std::int64_t backColor = -1);

    // Where the hour and minute hands' colours come from under automatic contrast
    // (not owned; null restores the screen grab).
    void SetPixelSource(IScreenPixelSource* source);

    // Makes the next frame now and schedules its paint.
    void Refresh();
    // One second of the face's timer.
    void OnTick();
    // Paints one frame of the control's size into buffer; false when no skin is set.
    bool Render(QImage& buffer);
    // The frame shown last, for the window's shape.
    const QImage& LastFrame() const { return m_imgLastFrame; }

    bool IsStopped() const { return m_bStopped != 0; }
    bool IsRunning() const { return m_timer.isActive(); }
    int AutoContrast() const { return m_bAutoContrast; }
    int FollowClock() const { return m_bFollowClock; }
    const TimeCount& Count() const { return m_timeCount; }
    QDateTime ShownTime() const { return m_tmShown; }
    // The digital box's text for the shown time, "%02d:%02d" minutes and seconds.
    QString DigitalText() const;
    QRgb SecondHandColor() const { return m_crSecond; }
    QRgb MinuteHandColor() const { return m_crMinute; }
    QRgb HourHandColor() const { return m_crHour; }
    bool ShowsHourHand() const { return m_bShowHour != 0; }
    bool ShowsMinuteHand() const { return m_bShowMinute != 0; }
    bool ShowsSecondHand() const { return m_bShowSecond != 0; }

  signals:
    // A new frame was made and is about to be shown; the window follows its shape.
    void FramePainted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void BuildImages();
    void DrawDigitalBox(QImage& buffer);
    void DrawHands(QImage& buffer);
    static QDateTime ShownTimeOf(const TimeCount& count);

    QImage m_imgFace;      // keyed: face key colour made transparent
    QImage m_imgFacePlain; // as loaded
    QImage m_imgBox;
    QImage m_imgLastFrame;
    QFont m_fontDigits;
    bool m_bFontReady = false;
    bool m_bFrameStale = true;
    int m_nFaceBitmap = 0;
    int m_nBoxBitmap = 0;
    int m_bShowDigital = 1;
    int m_bShowHour = 1;
    int m_bShowMinute = 1;
    int m_bShowSecond = 1;
    int m_bFollowClock = 1;
    int m_bStopped = 0;
    int m_bAutoContrast = 0;
    QDateTime m_tmShown;
    TimeCount m_timeCount;
    QRgb m_crBack;
    QRgb m_crFaceKey;
    QRgb m_crSecond;
    QRgb m_crMinute;
    QRgb m_crHour;
    QBasicTimer m_timer;
    IScreenPixelSource* m_pPixelSource = nullptr;
};

} // namespace pavix::clock
