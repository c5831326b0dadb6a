#pragma once
// The real injector: XTest on a connection of its own, so the reading
// thread can inject while the UI thread uses Qt's connection. Every call
// takes a lock, so any thread may use it.
#include "platform/InputInjector.h"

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

    // Absolute units 0..65535 span this rectangle (the primary screen);
    // the root window until the program says otherwise.
    void SetPrimaryGeometry(const QRect& geometry);
    QRect PrimaryGeometry() const;

    // Absolute unit to pixel along an axis of the given extent.
    static int AbsoluteToPixel(int units, int extent);
    // X keysym for a virtual-key code, 0 when the key is not known.
    static unsigned long KeysymOf(unsigned vk);

  private:
    unsigned SendMouse(const MouseInput& mi);
    unsigned SendKey(const KeybdInput& ki);

    mutable std::mutex m_mutex;
    Display* m_display = nullptr;
    QRect m_primary;
};

} // namespace pavix
