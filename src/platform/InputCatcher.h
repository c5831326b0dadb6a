#pragma once
// An invisible window that takes the pointer over an area of the screen and
// hands its presses, moves, releases and wheel turns to a callback. A shaped
// window only gets the input over what it shows; this one, stacked just
// below it, gets the rest. X11 only: elsewhere it never covers anything.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;

namespace pavix {

struct CaughtPointer {
    enum Kind { Press, Release, Move, Wheel };
    Kind kind = Move;
    int button = 0;      // 1 left, 2 middle, 3 right; Wheel: +1 away, -1 towards the user
    QPoint rootPosition; // device pixels of the screen
};

class CInputCatcher : public QObject, public QAbstractNativeEventFilter {
  public:
    using Handler = std::function<void(const CaughtPointer&)>;
    explicit CInputCatcher(Handler handler);
    ~CInputCatcher() override;
    CInputCatcher(const CInputCatcher&) = delete;
    CInputCatcher& operator=(const CInputCatcher&) = delete;

    // Covers area (device pixels of the screen) directly below the top-level
    // window of above (its frame, under a window manager), and follows it
    // there as the window manager frames and restacks it.
    void Cover(const QRect& area, QWidget* above);
    void Uncover();
    bool Covering() const { return m_bMapped; }
    // The X window (0 when there is none), for tests.
    unsigned long WindowId() const { return m_window; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void Restack();
    // The pointer crossing between the window above and this one, which
    // happens at every stroke's edge: true when Qt is not to see it.
    bool SwallowCrossing(const void* message);

    Handler m_handler;
    QPointer<QWidget> m_above;
    unsigned long m_frame = 0; // the root's child that holds m_above
    unsigned long m_window = 0;
    int m_xinput = -1; // the XInput extension's opcode
    QRect m_area;
    bool m_bMapped = false;
    bool m_bInCatcher = false; // a swallowed leave: the pointer is on this window
};

} // namespace pavix
