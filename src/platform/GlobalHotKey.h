#pragma once
// One key taken from the whole X display while it is armed, whichever
// window has the focus (the live ink's F9, which must also work while every
// click goes to the programs below). X11 only: elsewhere it is never armed.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

namespace pavix {

class CGlobalHotKey : public QObject, public QAbstractNativeEventFilter {
  public:
    // keysym: an X key symbol (XK_F9); pressed runs on the UI thread.
    CGlobalHotKey(unsigned long keysym, std::function<void()> pressed);
    ~CGlobalHotKey() override;
    CGlobalHotKey(const CGlobalHotKey&) = delete;
    CGlobalHotKey& operator=(const CGlobalHotKey&) = delete;

    // False when the key cannot be had (no X display, or another program
    // holds it: X answers that only later, so it is not seen here).
    bool Arm();
    void Disarm();
    bool Armed() const { return m_keycode != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    unsigned long m_keysym;
    std::function<void()> m_pressed;
    unsigned m_keycode = 0;
    unsigned m_releaseTime = 0; // a press at the release's time is the key repeating
    bool m_bReleased = true;
};

} // namespace pavix
