/*
 * Turns mouse and key records into evdev events on two virtual devices made through /dev/uinput, a
 * pointer with absolute axes and a keyboard. Open comes first: it stores the screens and makes
 * both devices or keeps neither. SendInput then hands a record to SendMouse or SendKey, which
 * collect events with Put, close them with a report and write the batch through Emit. A position
 * travels from units of the pen's screen to a desktop pixel, and from there to units spanning the
 * whole desktop. The descriptors, rectangles and last cursor position are shared under m_mutex.
 */
#include "platform/UinputInjector.h"

#include "platform/PlatformLog.h"
#include "platform/ProgramFolders.h"
#include "platform/Screen.h"

#include <QFileInfo>

#include <linux/uinput.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pavix {

// Arrays of Event are written to the kernel as raw bytes, so the type may add no members to
// input_event; the assertion holds it to that.
struct UinputInjector::Event : ::input_event {};
static_assert(sizeof(UinputInjector::Event) == sizeof(::input_event));

namespace {

constexpr int kWheelDelta = 120;
// The most events one record becomes: a move (2), three buttons each way (6),
// the wheel (2) and the report.
constexpr int kMaxEvents = 12;

class SystemIo final : public IUinputIo {
  public:
    int Open(const char* path) override { return ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
    int Ioctl(int fd, unsigned long request, unsigned long arg) override {
        return ::ioctl(fd, request, arg);
    }
    long Write(int fd, const void* data, std::size_t size) override {
        ssize_t n;
        // A signal can interrupt the write before anything is sent; repeating it keeps a button or
        // key release from being lost that way.
        do {
            n = ::write(fd, data, size);
        } while (n < 0 && errno == EINTR);
        return static_cast<long>(n);
    }
    void Close(int fd) override { ::close(fd); }
};

// Evdev key codes by virtual key; they go through the user's layout like a
// real keyboard's, as the X keysyms of the XTest injector do.
struct KeyPair {
    unsigned vk;
    unsigned short code;
};
// Indexed by vk - 'A', so the alphabetical order must stay: evdev numbers keys by their place on
// the keyboard, not by letter.
constexpr unsigned short kLetters[26] = {
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
// Indexed by vk - '0', so KEY_0 stands first although evdev numbers it after KEY_9.
constexpr unsigned short kDigits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                        KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
// Searched from the top by KeyCodeOf. MakeKeyboard announces every code listed here, so a new pair
// needs no second entry elsewhere.
constexpr KeyPair kKeys[] = {
    {VK_BACK, KEY_BACKSPACE},
    {VK_TAB, KEY_TAB},
    {VK_RETURN, KEY_ENTER},
    {VK_SHIFT, KEY_LEFTSHIFT},
    {VK_CONTROL, KEY_LEFTCTRL},
    {VK_MENU, KEY_LEFTALT},
    {VK_ESCAPE, KEY_ESC},
    {VK_SPACE, KEY_SPACE},
    {VK_PRIOR, KEY_PAGEUP},
    {VK_NEXT, KEY_PAGEDOWN},
    {VK_END, KEY_END},
    {VK_HOME, KEY_HOME},
    {VK_LEFT, KEY_LEFT},
    {VK_UP, KEY_UP},
    {VK_RIGHT, KEY_RIGHT},
    {VK_DOWN, KEY_DOWN},
    {VK_DELETE, KEY_DELETE},
    {VK_LWIN, KEY_LEFTMETA},
    {VK_RWIN, KEY_RIGHTMETA},
    {VK_F4, KEY_F4},
    {VK_F5, KEY_F5},
    {VK_LCONTROL, KEY_LEFTCTRL},
    {VK_RCONTROL, KEY_RIGHTCTRL},
    {VK_LMENU, KEY_LEFTALT},
};

// Appends one event and advances count. There is no bounds check: the caller's array must have
// room, which is what kMaxEvents is counted for.
void Put(UinputInjector::Event* events, int& count, unsigned short type, unsigned short code,
         int value) {
    ::input_event& e = events[count++];
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.code = code;
    e.value = value;
}

// Absolute unit of a record to a pixel along an axis of the given extent.
int PixelOnScreen(int units, int extent) {
    if (extent <= 0)
        return 0;
    // The 64-bit product matters: 65535 times an extent above 32768 no longer fits an int. On 1920
    // pixels, 32768 gives 960 and 65535 gives 1919, so the result stays below the extent.
    const long long clamped = std::clamp(units, 0, 65535);
    return static_cast<int>(clamped * extent / 65536);
}

// Names the device whose event bits are set on fd, and makes it.
bool CreateDevice(IUinputIo& io, int fd, unsigned short product, const char* name) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x0138;
    setup.id.product = product;
    setup.id.version = 1;
    // The struct starts zeroed and the last byte is left alone, so a name that is too long is cut
    // but still terminated.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    // The kernel takes identity and event bits only before UI_DEV_CREATE, so creation comes last
    // and is skipped when the setup fails.
    return io.Ioctl(fd, UI_DEV_SETUP, reinterpret_cast<unsigned long>(&setup)) >= 0 &&
           io.Ioctl(fd, UI_DEV_CREATE, 0) >= 0;
}

} // namespace

IUinputIo& SystemUinputIo() {
    static SystemIo io;
    return io;
}

UinputInjector::UinputInjector(IUinputIo& io) : m_io(io) {}

UinputInjector::~UinputInjector() {
    std::lock_guard lock(m_mutex);
    CloseDevices();
}

// A second call on an open injector returns true and ignores its rectangles; SetScreens is the way
// to change them.
bool UinputInjector::Open(const QRect& penScreen, const QRect& desktop) {
    std::lock_guard lock(m_mutex);
    if (m_pointer >= 0)
        return true;
    m_screen = penScreen;
    m_desktop = desktop.isValid() ? desktop.united(penScreen) : penScreen;
    // A uinput device cannot report where the pointer is, so the centre of the pen's screen serves
    // as the starting point for relative moves.
    m_cursor = m_screen.center();
    if (MakePointer(m_desktop) && MakeKeyboard())
        return true;
    // Saved before the log and CloseDevices can overwrite errno; EIO stands in when the failing
    // call left it at zero, so strerror has an error to name.
    m_errno = errno ? errno : EIO;
    qCWarning(lcPlatform, "system: cannot make the uinput devices on %s: %s", kDevicePath,
              std::strerror(m_errno));
    CloseDevices();
    return false;
}

bool UinputInjector::MakePointer(const QRect& desktop) {
    const int fd = m_io.Open(kDevicePath);
    if (fd < 0)
        return false;
    // Stored before any further step can fail, so that CloseDevices finds the descriptor after a
    // half-finished setup.
    m_pointer = fd;
    auto set = [&](unsigned long request, unsigned long arg) {
        return m_io.Ioctl(fd, request, arg) >= 0;
    };
    // Buttons and absolute axes, but no INPUT_PROP_DIRECT: udev then calls
    // it a mouse, and the compositor moves its own pointer with it.
    bool ok = set(UI_SET_EVBIT, EV_KEY) && set(UI_SET_KEYBIT, BTN_LEFT) &&
              set(UI_SET_KEYBIT, BTN_RIGHT) && set(UI_SET_KEYBIT, BTN_MIDDLE) &&
              set(UI_SET_EVBIT, EV_REL) && set(UI_SET_RELBIT, REL_WHEEL) &&
              set(UI_SET_RELBIT, REL_WHEEL_HI_RES) && set(UI_SET_EVBIT, EV_ABS) &&
              set(UI_SET_ABSBIT, ABS_X) && set(UI_SET_ABSBIT, ABS_Y);
    // Units per millimetre, taking the desktop at 96 dots per inch.
    const auto resolution = [](int pixels) {
        // 1920 pixels make 508 mm. The inner max avoids a division by zero for an empty extent,
        // the outer one keeps the resolution from rounding down to 0.
        const double mm = std::max(1, pixels) * 25.4 / 96.0;
        return std::max(1, static_cast<int>(kUnits / mm + 0.5));
    };
    const int extents[2] = {desktop.width(), desktop.height()};
    const unsigned short axes[2] = {ABS_X, ABS_Y};
    for (int i = 0; ok && i < 2; ++i) {
        uinput_abs_setup abs{};
        abs.code = axes[i];
        abs.absinfo.minimum = 0;
        // The range is the same for any desktop, so SetScreens can change the mapping without
        // making the device again.
        abs.absinfo.maximum = kUnits - 1;
        abs.absinfo.resolution = resolution(extents[i]);
        ok = set(UI_ABS_SETUP, reinterpret_cast<unsigned long>(&abs));
    }
    return ok && CreateDevice(m_io, fd, 0x0001, "Pavix pen pointer");
}

bool UinputInjector::MakeKeyboard() {
    const int fd = m_io.Open(kDevicePath);
    if (fd < 0)
        return false;
    m_keyboard = fd;
    auto set = [&](unsigned long request, unsigned long arg) {
        return m_io.Ioctl(fd, request, arg) >= 0;
    };
    // Every code from Esc to S too, as a real keyboard has them: only then
    // does udev call the device a keyboard rather than a few keys, and the
    // compositor apply the user's keyboard settings to it.
    std::bitset<KEY_CNT> codes;
    // The ranges overlap, as many letters and the digits lie between Esc and S, and both Ctrl
    // entries share a code; the bitset merges them so each code is announced once.
    for (unsigned code = KEY_ESC; code <= KEY_S; ++code)
        codes.set(code);
    for (unsigned short code : kLetters)
        codes.set(code);
    for (unsigned short code : kDigits)
        codes.set(code);
    for (const KeyPair& key : kKeys)
        codes.set(key.code);
    bool ok = set(UI_SET_EVBIT, EV_KEY);
    for (unsigned code = 0; ok && code < codes.size(); ++code) {
        if (codes.test(code))
            ok = set(UI_SET_KEYBIT, code);
    }
    return ok && CreateDevice(m_io, fd, 0x0002, "Pavix pen keys");
}

// Expects m_mutex to be held. It also serves a failed Open, where a device may be half made, so
// the result of UI_DEV_DESTROY is ignored. Resetting to -1 makes a repeated call harmless.
void UinputInjector::CloseDevices() {
    for (int* fd : {&m_pointer, &m_keyboard}) {
        if (*fd < 0)
            continue;
        m_io.Ioctl(*fd, UI_DEV_DESTROY, 0);
        m_io.Close(*fd);
        *fd = -1;
    }
}

bool UinputInjector::IsOpen() const {
    std::lock_guard lock(m_mutex);
    // The pointer answers for both devices, since Open closes it again when the keyboard cannot be
    // made.
    return m_pointer >= 0;
}

// The error of the last failed Open; a later success does not clear it.
int UinputInjector::LastErrno() const {
    std::lock_guard lock(m_mutex);
    return m_errno;
}

QString UinputInjector::RuleFilePath() {
    return DataDirectory() + QStringLiteral("/udev/") + QLatin1String(kRuleFile);
}

// These three errors mean that the device node or its driver is absent, so the advice is to load
// the module. Any other error, such as EACCES, is answered with the udev rule.
QString UinputInjector::AccessAdvice(int error, const QString& ruleFile) {
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return QStringLiteral(
            "Pavix cannot move the pointer in this Wayland session: /dev/uinput does not exist. "
            "Load the kernel's uinput module (sudo modprobe uinput, and add \"uinput\" to "
            "/etc/modules-load.d/), then start Pavix again. Until then the pen does nothing.");
    // A copy without its data files still says what to write.
    const QString install = QFileInfo(ruleFile).isFile()
                                ? QStringLiteral("sudo cp \"%1\" /etc/udev/rules.d/").arg(ruleFile)
                                : QStringLiteral("echo '%1' | sudo tee /etc/udev/rules.d/%2")
                                      .arg(QLatin1String(kRuleLine), QLatin1String(kRuleFile));
    // Both values go into one arg call, which replaces the markers in a single pass: a percent
    // sign inside the install command is not taken for a marker.
    return QStringLiteral(
               "Pavix cannot move the pointer in this Wayland session: no write access to "
               "/dev/uinput (%1). Install the Pavix package (its udev rule gives the user at the "
               "seat /dev/uinput), or install the rule by hand:\n  %2\nthen log out and in "
               "again. Until then the pen does nothing.")
        .arg(QString::fromLocal8Bit(std::strerror(error)), install);
}

// An invalid pen screen leaves the old mapping in force. A screen at x 1920, 1280 wide, beside a
// reported desktop of 1920 widens the desktop to 3200.
void UinputInjector::SetScreens(const QRect& penScreen, const QRect& desktop) {
    std::lock_guard lock(m_mutex);
    if (!penScreen.isValid())
        return;
    m_screen = penScreen;
    // A desktop that does not hold the screen would send the pen elsewhere.
    m_desktop = desktop.isValid() ? desktop.united(penScreen) : penScreen;
}

QRect UinputInjector::PenScreenGeometry() const {
    std::lock_guard lock(m_mutex);
    return m_screen;
}

QRect UinputInjector::DesktopGeometry() const {
    std::lock_guard lock(m_mutex);
    return m_desktop;
}

// Root coordinates may be negative, so the desktop's corner is subtracted first: with a left edge
// at -1920, root x -1000 becomes pixel 920.
QPoint UinputInjector::RootToDeviceUnits(QPoint root, const QRect& desktop) {
    // The compositor takes value v to pixel v * width / 65536 of the box of
    // all screens; the centre of the pixel's span lands on it.
    return ScreenPixelToDesktopUnits(root - desktop.topLeft(), desktop, desktop);
}

// Returns 0 for a key without a mapping, which SendKey takes as a refusal. Letters are matched by
// their capital's code: 'C' picks kLetters[2].
unsigned short UinputInjector::KeyCodeOf(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z')
        return kLetters[vk - 'A'];
    if (vk >= '0' && vk <= '9')
        return kDigits[vk - '0'];
    for (const KeyPair& key : kKeys) {
        if (key.vk == vk)
            return key.code;
    }
    return 0;
}

// Returns the number of records accepted, 0 or 1. The lock taken here covers SendMouse, SendKey
// and what they call, none of which lock for themselves.
unsigned UinputInjector::SendInput(const InputRecord& record) {
    std::lock_guard lock(m_mutex);
    if (m_pointer < 0)
        return 0;
    return record.type == InputKind::Mouse ? SendMouse(record.mi) : SendKey(record.ki);
}

// Adds two events but no report, so the caller can put buttons into the same batch. QRect's right
// and bottom are inclusive, so the clamp keeps to real pixels: 0 to 1919 for a width of 1920.
bool UinputInjector::MoveTo(QPoint root, Event* events, int& count) {
    if (!m_desktop.isValid())
        return false;
    const QPoint clamped(std::clamp(root.x(), m_desktop.left(), m_desktop.right()),
                         std::clamp(root.y(), m_desktop.top(), m_desktop.bottom()));
    const QPoint units = RootToDeviceUnits(clamped, m_desktop);
    Put(events, count, EV_ABS, ABS_X, units.x());
    Put(events, count, EV_ABS, ABS_Y, units.y());
    m_cursor = clamped;
    return true;
}

bool UinputInjector::Emit(int fd, const Event* events, int count) {
    const std::size_t size = sizeof(Event) * static_cast<std::size_t>(count);
    const long written = m_io.Write(fd, events, size);
    if (written == static_cast<long>(size)) {
        // Clearing the flag on success lets the next run of failures be logged again.
        m_bWriteFailing = false;
        return true;
    }
    // Taken now: the log's first use may touch errno.
    const char* why = written < 0 ? std::strerror(errno) : "short write";
    // Every pen sample writes: say it once, not per sample.
    if (!m_bWriteFailing)
        qCWarning(lcPlatform, "system: the kernel refused input events on %s: %s", kDevicePath,
                  why);
    m_bWriteFailing = true;
    return false;
}

// The move goes in ahead of buttons and wheel, and one report closes them all, so a click lands at
// the new position.
unsigned UinputInjector::SendMouse(const MouseInput& mi) {
    Event events[kMaxEvents];
    int count = 0;
    const std::uint32_t f = mi.dwFlags;
    if (f & MOUSEEVENTF_MOVE) {
        QPoint root;
        if (f & MOUSEEVENTF_ABSOLUTE) {
            // Absolute units span the pen's screen here, not the desktop: 32768 on a 1920-pixel
            // screen whose left edge is at 1920 gives pixel 960 and root x 2880.
            const QPoint pixel(PixelOnScreen(mi.dx, m_screen.width()),
                               PixelOnScreen(mi.dy, m_screen.height()));
            root = m_screen.topLeft() + pixel;
        } else {
            // The device has no relative axes: a relative move goes from
            // where we last put the pointer.
            root = m_cursor + QPoint(mi.dx, mi.dy);
        }
        if (!MoveTo(root, events, count))
            return 0;
    }
    const struct {
        std::uint32_t flag;
        unsigned short button;
        int value;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, BTN_LEFT, 1},     {MOUSEEVENTF_LEFTUP, BTN_LEFT, 0},
        {MOUSEEVENTF_RIGHTDOWN, BTN_RIGHT, 1},   {MOUSEEVENTF_RIGHTUP, BTN_RIGHT, 0},
        {MOUSEEVENTF_MIDDLEDOWN, BTN_MIDDLE, 1}, {MOUSEEVENTF_MIDDLEUP, BTN_MIDDLE, 0},
    };
    for (const auto& b : buttons) {
        if (f & b.flag)
            Put(events, count, EV_KEY, b.button, b.value);
    }
    if (f & MOUSEEVENTF_WHEEL) {
        const int delta = static_cast<std::int32_t>(mi.mouseData);
        if (delta != 0) {
            // Whole clicks are sent, at least one: 300 gives 2, and -40 gives -1 rather than
            // nothing. The high-resolution value repeats the same clicks in steps of 120.
            const int clicks = std::max(1, std::abs(delta) / kWheelDelta) * (delta > 0 ? 1 : -1);
            Put(events, count, EV_REL, REL_WHEEL, clicks);
            Put(events, count, EV_REL, REL_WHEEL_HI_RES, clicks * kWheelDelta);
        }
    }
    // A record that asks for nothing, such as a wheel turn of 0, counts as accepted without a
    // write.
    if (count == 0)
        return 1;
    Put(events, count, EV_SYN, SYN_REPORT, 0);
    return Emit(m_pointer, events, count) ? 1 : 0;
}

// An unmapped key writes nothing and returns 0. Press and release are separate records, told apart
// by KEYEVENTF_KEYUP.
unsigned UinputInjector::SendKey(const KeybdInput& ki) {
    const unsigned short code = KeyCodeOf(ki.wVk);
    if (!code || m_keyboard < 0)
        return 0;
    Event events[2];
    int count = 0;
    Put(events, count, EV_KEY, code, (ki.dwFlags & KEYEVENTF_KEYUP) ? 0 : 1);
    Put(events, count, EV_SYN, SYN_REPORT, 0);
    return Emit(m_keyboard, events, count) ? 1 : 0;
}

// Gives the position this injector last set, clamped to the desktop; movement by another mouse
// does not show here.
CursorPoint UinputInjector::GetCursorPos() {
    std::lock_guard lock(m_mutex);
    return {m_cursor.x(), m_cursor.y()};
}

bool UinputInjector::SetCursorPos(int x, int y) {
    std::lock_guard lock(m_mutex);
    if (m_pointer < 0)
        return false;
    // Room for the two axes from MoveTo and the closing report.
    Event events[3];
    int count = 0;
    if (!MoveTo({x, y}, events, count))
        return false;
    Put(events, count, EV_SYN, SYN_REPORT, 0);
    return Emit(m_pointer, events, count);
}

} // namespace pavix
