#pragma once
// The real injector: XTest on a connection of its own, so the reading
// thread can inject while the UI thread uses Qt's connection. Every call
// takes a lock, so any thread may use it.
#include "platform/InputInjector.h"

#include <QPoint>
#include <QRect>

#include <mutex>

typedef struct _XDisplay Display;

namespace pavix {

class XTestInjector final : public IInputInjector {
  public:
    XTestInjector();
    ~XTestInjector() override;
    XTestInjector(const XTestInjector&) = delete;
    XTestInjector& operator=(const XTestInjector&) = delete;

    // Opens the display named by $DISPLAY (or displayName); false when there
    // is no X server or it lacks XTest.
    bool Open(const char* displayName = nullptr);
    bool IsOpen() const;

    unsigned SendInput(const InputRecord& record) override;
    CursorPoint GetCursorPos() override;
    bool SetCursorPos(int x, int y) override;

    // Absolute units 0..65535 span the pen's screen, which lies inside the
    // desktop (the union of all screens); both are the root window until the
    // program says otherwise. An invalid desktop stands for the screen itself.
    void SetScreens(const QRect& penScreen, const QRect& desktop);
    QRect PenScreenGeometry() const;
    QRect DesktopGeometry() const;

    // Where an absolute move lands: the unit's pixel on the pen's screen,
    // carried through the desktop's absolute units to a root-window pixel.
    static QPoint AbsoluteToRoot(QPoint units, const QRect& penScreen, const QRect& desktop);

    // Absolute unit to pixel along an axis of the given extent.
    static int AbsoluteToPixel(int units, int extent);
    // X keysym for a virtual-key code, 0 when the key is not known.
    static unsigned long KeysymOf(unsigned vk);

  private:
    unsigned SendMouse(const MouseInput& mi);
    unsigned SendKey(const KeybdInput& ki);

    mutable std::mutex m_mutex;
    Display* m_display = nullptr;
    QRect m_screen;
    QRect m_desktop;
};

} // namespace pavix
