#pragma once
// Clock windows of several running copies find each other with the message
// "WM_DLGTIMER_INIT" and move as a group. On X11 the messages are client
// messages between top-level windows that carry our marker property.
#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <functional>
#include <vector>

namespace pavix::clock {

class CClockPeers : public QAbstractNativeEventFilter {
  public:
    // answer: what this window replies to the broadcast; moveBy: moves this window.
    CClockPeers(std::function<long()> answer, std::function<void(int, int)> moveBy);
    ~CClockPeers() override;
    CClockPeers(const CClockPeers&) = delete;
    CClockPeers& operator=(const CClockPeers&) = delete;

    // Marks the window as a clock and listens on it; called again when the
    // native window is replaced. False without an X11 connection.
    bool Attach(WId window);
    // Sends the broadcast to every marked top-level window without waiting;
    // the answers arrive later through the event filter.
    void Broadcast();
    // Moves every window that answered 15759 by the offset.
    void MoveGroup(int dx, int dy);
    const std::vector<unsigned long>& Remembered() const { return m_windows; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    bool IsClockWindow(unsigned long window) const;
    void Send(unsigned long to, long kind, long a, long b);

    std::function<long()> m_answer;
    std::function<void(int, int)> m_moveBy;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_atomMessage = 0;
    unsigned long m_atomMarker = 0;
    std::vector<unsigned long> m_windows;
};

} // namespace pavix::clock
