#pragma once
// The injector for Wayland sessions: XTest there reaches only X11 windows,
// so input goes to the kernel through /dev/uinput and from there to the
// compositor like any real device's. Two devices live as long as the
// injector: an absolute pointer (a mouse to udev, which the compositor maps
// onto the bounding box of all screens) and a keyboard with the keys the
// program synthesises. Every call takes a lock, so any thread may use it.
#include "platform/InputInjector.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstddef>
#include <mutex>

namespace pavix {

// The system calls the injector makes, so tests can see every byte and
// ioctl. Results follow the calls': -1 and errno on failure.
class IUinputIo {
  public:
    virtual ~IUinputIo() = default;
    virtual int Open(const char* path) = 0;
    // arg is the integer argument or the address of the request's struct.
    virtual int Ioctl(int fd, unsigned long request, unsigned long arg) = 0;
    virtual long Write(int fd, const void* data, std::size_t size) = 0;
    virtual void Close(int fd) = 0;
};
// The real calls.
IUinputIo& SystemUinputIo();

class UinputInjector final : public IInputInjector {
  public:
    static constexpr int kUnits = 65536; // absolute axis steps, 0..65535
    static constexpr const char* kDevicePath = "/dev/uinput";

    explicit UinputInjector(IUinputIo& io = SystemUinputIo());
    ~UinputInjector() override;
    UinputInjector(const UinputInjector&) = delete;
    UinputInjector& operator=(const UinputInjector&) = delete;

    // Makes both devices; false (and LastError() says why) when the node
    // is missing or not writable. The desktop sets the axes' resolution.
    bool Open(const QRect& penScreen, const QRect& desktop);
    bool IsOpen() const;
    int LastErrno() const;
    // What the user must do so that the pen works, for the errno of Open.
    // It names the rule file the program ships when that is there, else it
    // gives the rule's line to write.
    static QString AccessAdvice(int error, const QString& ruleFile = RuleFilePath());
    // The shipped udev rule for /dev/uinput, found as the other data files are.
    static QString RuleFilePath();
    static constexpr const char* kRuleFile = "71-pavix-uinput.rules";
    static constexpr const char* kRuleLine =
        R"(KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput")";

    unsigned SendInput(const InputRecord& record) override;
    // Where we last put the pointer: the compositor does not tell.
    CursorPoint GetCursorPos() override;
    bool SetCursorPos(int x, int y) override;

    // Absolute units 0..65535 of a record span the pen's screen, which lies
    // inside the desktop (the union of all screens) the device spans.
    void SetScreens(const QRect& penScreen, const QRect& desktop);
    QRect PenScreenGeometry() const;
    QRect DesktopGeometry() const;

    // A root-window pixel as the device's axis values over the desktop.
    static QPoint RootToDeviceUnits(QPoint root, const QRect& desktop);
    // Linux key code for a virtual-key code, 0 when the key is not known.
    static unsigned short KeyCodeOf(unsigned vk);

    // One kernel input event (struct input_event).
    struct Event;

  private:
    bool MakePointer(const QRect& desktop);
    bool MakeKeyboard();
    void CloseDevices();
    unsigned SendMouse(const MouseInput& mi);
    unsigned SendKey(const KeybdInput& ki);
    bool MoveTo(QPoint root, Event* events, int& count);
    bool Emit(int fd, const Event* events, int count);

    IUinputIo& m_io;
    mutable std::mutex m_mutex;
    int m_pointer = -1;
    int m_keyboard = -1;
    int m_errno = 0;
    bool m_bWriteFailing = false; // told once until a write goes through again
    QRect m_screen;
    QRect m_desktop;
    QPoint m_cursor;
};

} // namespace pavix
