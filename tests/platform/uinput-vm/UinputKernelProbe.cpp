// Runs as the only program of a throw-away VM whose kernel has uinput and
// evdev: makes the injector's devices for real, then reads back what the
// kernel reports about them and what it delivers, as a compositor would.
// The host runs it through uinput-vm.sh and reads its last line.
// With --bench it times a pen sample's move against the kernel instead.
#include "platform/UinputInjector.h"
#include "support/AbsoluteMoveCases.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pavix;

// These have to equal the names the injector gives its devices, since the nodes are found by name
// alone.
constexpr const char* kPointerName = "Pavix pen pointer";
constexpr const char* kKeyboardName = "Pavix pen keys";

// The kernel stamps each event with a time that differs from run to run; leaving it out makes
// frames comparable.
struct Ev {
    unsigned short type, code;
    int value;
    bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}
// Ends each report. Frame() stops at it, and expected lists finish with it.
const Ev kSyn{EV_SYN, SYN_REPORT, 0};

// The evdev node the kernel made for the input device of this name.
class EventNode {
  public:
    // Goes through the sysfs entries until one has the wanted name, then opens the node of the
    // same number. With no match, or when opening fails, fd stays -1 and Usable() is false. The
    // first match wins, so devices of an earlier injector must be gone before a new one is looked
    // for.
    explicit EventNode(const char* name) {
        DIR* dir = ::opendir("/sys/class/input");
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string node = entry->d_name;
            // The folder also lists input and mouse entries for the same devices; only event nodes
            // deliver raw events.
            if (node.rfind("event", 0) != 0)
                continue;
            const std::string sys = "/sys/class/input/" + node;
            std::ifstream in(sys + "/device/name");
            std::string found;
            std::getline(in, found);
            if (found != name)
                continue;
            sysfs = sys;
            path = "/dev/input/" + node;
            // Non-blocking, so that reads can drain the queue and stop. Each open has a queue of
            // its own which starts empty: events sent before this point are not seen.
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            break;
        }
        ::closedir(dir);
    }
    ~EventNode() {
        if (fd >= 0)
            ::close(fd);
    }
    // The object owns its descriptor, and a copy would close it a second time.
    EventNode(const EventNode&) = delete;
    EventNode& operator=(const EventNode&) = delete;

    bool Usable() const { return fd >= 0; }

    // The events up to and including the next report, or what came before
    // the wait ran out.
    std::vector<Ev> Frame(int timeoutMs = 1000) {
        std::vector<Ev> out;
        // The empty test comes first because back() needs an element.
        while (out.empty() || !(out.back() == kSyn)) {
            input_event e;
            const ssize_t n = ::read(fd, &e, sizeof e);
            if (n == static_cast<ssize_t>(sizeof e)) {
                out.push_back({e.type, e.code, e.value});
                continue;
            }
            // EAGAIN means the queue is empty for now, so wait and read again. The timeout applies
            // to each wait, not to the frame as a whole. A timeout or any other error, such as
            // ENODEV for a removed device, ends the loop with what was gathered so far.
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, timeoutMs) > 0)
                    continue;
            }
            break;
        }
        return out;
    }
    // Whatever has arrived and not been read.
    std::vector<Ev> Pending() {
        std::vector<Ev> out;
        input_event e;
        // The descriptor does not block, so the loop ends as soon as the queue is empty.
        while (::read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
            out.push_back({e.type, e.code, e.value});
        return out;
    }

    template <std::size_t N> bool Bits(unsigned type, unsigned long (&bits)[N]) const {
        // The kernel may fill fewer bytes than the array has, and the rest must read as unset
        // bits.
        std::memset(bits, 0, sizeof bits);
        return ::ioctl(fd, EVIOCGBIT(type, sizeof bits), bits) >= 0;
    }
    template <std::size_t N> static bool Has(const unsigned long (&bits)[N], unsigned bit) {
        constexpr unsigned kLong = 8 * sizeof(unsigned long);
        // Bounds are tested before the array is read. With 64-bit longs, BTN_LEFT (272) is bit 16
        // of word 4.
        return bit / kLong < N && (bits[bit / kLong] >> (bit % kLong)) & 1;
    }

    std::string path;
    std::string sysfs;
    int fd = -1;
};

constexpr unsigned kLongs(unsigned bits) {
    // Rounds up to whole longs, so a partly used last word is included: with 64-bit longs, 32 bits
    // need 1 and 768 bits need 12.
    return (bits + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long));
}

// Units per millimetre over an extent of pixels at 96 dots per inch.
int ExpectedResolution(int pixels) {
    // For 1920 pixels the extent is 1920 * 25.4 / 96 = 508 mm, so the result is kUnits / 508,
    // rounded to the nearest integer.
    return static_cast<int>(std::lround(UinputInjector::kUnits / (pixels * 25.4 / 96.0)));
}

// Where a compositor puts an axis value of a device spanning the desktop.
int CompositorPixel(int value, int extent) {
    return static_cast<int>(static_cast<long long>(value) * extent / UinputInjector::kUnits);
}

// The extra flags are for events that travel in the same record as the move, such as a button
// press.
InputRecord AbsMove(int ux, int uy, std::uint32_t more = 0) {
    return InputRecord::Mouse(ux, uy, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | more, 0);
}

// udevadm's verdict on a device, from its input_id builtin; empty when the
// VM has no udevadm.
std::string UdevInputId(const std::string& sysfs) {
    if (::access("/bin/udevadm", X_OK) != 0)
        return {};
    const std::string command = "/bin/udevadm test-builtin input_id " + sysfs + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // A line longer than the buffer arrives in pieces; appending them makes it whole again.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(UinputKernel, ReportsAnAbsoluteMouseAndAKeyboard) {
    const QRect desktop(0, 0, 1920, 1080);
    // Built without an IUinputIo, so it works on the real /dev/uinput. The fake device layer is
    // not used here.
    UinputInjector injector;
    ASSERT_TRUE(injector.Open(desktop, desktop)) << std::strerror(injector.LastErrno());
    EventNode pointer(kPointerName), keyboard(kKeyboardName);
    ASSERT_TRUE(pointer.Usable()) << "no evdev node named " << kPointerName;
    ASSERT_TRUE(keyboard.Usable()) << "no evdev node named " << kKeyboardName;

    struct {
        EventNode& node;
        const char* name;
        unsigned short product;
    } const devices[] = {{pointer, kPointerName, 1}, {keyboard, kKeyboardName, 2}};
    for (const auto& d : devices) {
        char name[256] = {};
        // The size leaves out the last byte, which stays zero and ends even the longest name.
        ASSERT_GE(::ioctl(d.node.fd, EVIOCGNAME(sizeof name - 1), name), 0);
        EXPECT_STREQ(name, d.name);
        input_id id{};
        ASSERT_GE(::ioctl(d.node.fd, EVIOCGID, &id), 0);
        EXPECT_EQ(id.bustype, BUS_VIRTUAL) << d.name;
        EXPECT_EQ(id.vendor, 0x0138) << d.name;
        EXPECT_EQ(id.product, d.product) << d.name;
        // A direct device would be a touch screen to udev, not a mouse.
        unsigned long props[kLongs(INPUT_PROP_CNT)] = {};
        ASSERT_GE(::ioctl(d.node.fd, EVIOCGPROP(sizeof props), props), 0);
        EXPECT_FALSE(EventNode::Has(props, INPUT_PROP_DIRECT)) << d.name;
    }

    unsigned long types[kLongs(EV_CNT)];
    // Type 0 asks for the list of event types; the later calls ask for the codes within one type.
    ASSERT_TRUE(pointer.Bits(0, types));
    for (unsigned type : {EV_SYN, EV_KEY, EV_ABS, EV_REL})
        EXPECT_TRUE(EventNode::Has(types, type)) << "pointer event type " << type;
    unsigned long keys[kLongs(KEY_CNT)];
    ASSERT_TRUE(pointer.Bits(EV_KEY, keys));
    for (unsigned button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
        EXPECT_TRUE(EventNode::Has(keys, button)) << "pointer button " << button;
    for (unsigned button : {BTN_TOUCH, BTN_TOOL_PEN, BTN_STYLUS})
        EXPECT_FALSE(EventNode::Has(keys, button)) << "pointer button " << button;
    unsigned long axes[kLongs(ABS_CNT)];
    ASSERT_TRUE(pointer.Bits(EV_ABS, axes));
    EXPECT_TRUE(EventNode::Has(axes, ABS_X) && EventNode::Has(axes, ABS_Y));
    unsigned long rel[kLongs(REL_CNT)];
    ASSERT_TRUE(pointer.Bits(EV_REL, rel));
    EXPECT_TRUE(EventNode::Has(rel, REL_WHEEL) && EventNode::Has(rel, REL_WHEEL_HI_RES));
    // The pointer has no relative motion axes. Relative moves reach the kernel as new absolute
    // positions, so wheel events are the relative ones it needs.
    EXPECT_FALSE(EventNode::Has(rel, REL_X) || EventNode::Has(rel, REL_Y));

    const struct {
        unsigned axis;
        int pixels;
    } ranges[] = {{ABS_X, desktop.width()}, {ABS_Y, desktop.height()}};
    for (const auto& r : ranges) {
        // Both axes share one range but cover different lengths, 508 mm across and 285.75 mm down,
        // so each has its own resolution.
        input_absinfo info{};
        ASSERT_GE(::ioctl(pointer.fd, EVIOCGABS(r.axis), &info), 0);
        EXPECT_EQ(info.minimum, 0) << "axis " << r.axis;
        EXPECT_EQ(info.maximum, UinputInjector::kUnits - 1) << "axis " << r.axis;
        EXPECT_EQ(info.resolution, ExpectedResolution(r.pixels)) << "axis " << r.axis;
    }

    ASSERT_TRUE(keyboard.Bits(0, types));
    EXPECT_TRUE(EventNode::Has(types, EV_KEY));
    EXPECT_FALSE(EventNode::Has(types, EV_ABS) || EventNode::Has(types, EV_REL));
    ASSERT_TRUE(keyboard.Bits(EV_KEY, keys));
    const unsigned vks[] = {VK_BACK,   VK_TAB,   VK_RETURN, VK_SHIFT,    VK_CONTROL,  VK_MENU,
                            VK_ESCAPE, VK_SPACE, VK_PRIOR,  VK_NEXT,     VK_END,      VK_HOME,
                            VK_LEFT,   VK_UP,    VK_RIGHT,  VK_DOWN,     VK_DELETE,   VK_LWIN,
                            VK_RWIN,   VK_F4,    VK_F5,     VK_LCONTROL, VK_RCONTROL, VK_LMENU};
    for (unsigned vk : vks)
        EXPECT_TRUE(EventNode::Has(keys, UinputInjector::KeyCodeOf(vk))) << "virtual key " << vk;
    for (unsigned vk = 'A'; vk <= 'Z'; ++vk)
        EXPECT_TRUE(EventNode::Has(keys, UinputInjector::KeyCodeOf(vk))) << char(vk);
    for (unsigned vk = '0'; vk <= '9'; ++vk)
        EXPECT_TRUE(EventNode::Has(keys, UinputInjector::KeyCodeOf(vk))) << char(vk);
    // What makes a full keyboard to udev.
    for (unsigned code = KEY_ESC; code <= KEY_S; ++code)
        EXPECT_TRUE(EventNode::Has(keys, code)) << "key code " << code;
}

// What the compositor's udev rules will call the devices.
TEST(UinputKernel, UdevCallsThemAMouseAndAKeyboard) {
    const QRect desktop(0, 0, 1920, 1080);
    UinputInjector injector;
    ASSERT_TRUE(injector.Open(desktop, desktop)) << std::strerror(injector.LastErrno());
    EventNode pointer(kPointerName), keyboard(kKeyboardName);
    ASSERT_TRUE(pointer.Usable() && keyboard.Usable());
    // An empty answer means that udevadm is not installed in the VM, which skips the test and does
    // not fail it.
    const std::string mouse = UdevInputId(pointer.sysfs);
    if (mouse.empty())
        GTEST_SKIP() << "no udevadm in this VM";
    EXPECT_NE(mouse.find("ID_INPUT_MOUSE=1"), std::string::npos) << mouse;
    // The equals sign keeps ID_INPUT_KEY= from matching ID_INPUT_KEYBOARD, since the names are
    // searched as plain text.
    for (const char* other : {"ID_INPUT_TABLET", "ID_INPUT_TOUCHSCREEN", "ID_INPUT_JOYSTICK",
                              "ID_INPUT_TOUCHPAD", "ID_INPUT_KEY="})
        EXPECT_EQ(mouse.find(other), std::string::npos) << mouse;
    const std::string keys = UdevInputId(keyboard.sysfs);
    EXPECT_NE(keys.find("ID_INPUT_KEY=1"), std::string::npos) << keys;
    EXPECT_NE(keys.find("ID_INPUT_KEYBOARD=1"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("ID_INPUT_MOUSE"), std::string::npos) << keys;
}

TEST(UinputKernel, AbsoluteMovesReachThePixelOverTheUnionOfScreens) {
    for (const auto& c : pavix::test::AbsoluteMoveCases()) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so the devices of one case are gone before the next case looks
        // up the same name.
        UinputInjector injector;
        ASSERT_TRUE(injector.Open(c.pen, c.desktop)) << std::strerror(injector.LastErrno());
        EventNode pointer(kPointerName);
        ASSERT_TRUE(pointer.Usable());
        input_absinfo width{};
        ASSERT_GE(::ioctl(pointer.fd, EVIOCGABS(ABS_X), &width), 0);
        // The resolution follows the width of the whole desktop, because that is what the axis
        // spans, whatever the size of the pen screen.
        EXPECT_EQ(width.resolution, ExpectedResolution(c.desktop.width()));

        // From elsewhere first: the kernel drops a value the axis already has.
        ASSERT_TRUE(injector.SetCursorPos(c.desktop.left() + 7, c.desktop.top() + 5));
        // Takes the report of the placement off the queue, so the next Frame() returns the move
        // under test.
        pointer.Frame();
        ASSERT_EQ(injector.SendInput(AbsMove(c.ux, c.uy)), 1u);
        const std::vector<Ev> frame = pointer.Frame();
        // Three events mean that both axes changed. If one had kept its value, the kernel would
        // have left it out and the frame would be shorter.
        ASSERT_EQ(frame.size(), 3u) << ::testing::PrintToString(frame);
        EXPECT_EQ(frame[0].type, EV_ABS);
        EXPECT_EQ(frame[0].code, ABS_X);
        EXPECT_EQ(frame[1].type, EV_ABS);
        EXPECT_EQ(frame[1].code, ABS_Y);
        EXPECT_EQ(frame[2], kSyn);
        const QPoint landed =
            c.desktop.topLeft() + QPoint(CompositorPixel(frame[0].value, c.desktop.width()),
                                         CompositorPixel(frame[1].value, c.desktop.height()));
        EXPECT_EQ(landed, c.root);
        // The kernel's own idea of the axes agrees with what it delivered.
        input_absinfo x{}, y{};
        ::ioctl(pointer.fd, EVIOCGABS(ABS_X), &x);
        ::ioctl(pointer.fd, EVIOCGABS(ABS_Y), &y);
        // EVIOCGABS also returns the current value of the axis, which is what a program opening
        // the device later would start from.
        EXPECT_EQ(x.value, frame[0].value);
        EXPECT_EQ(y.value, frame[1].value);
    }
}

TEST(UinputKernel, ScreenChangesAndCursorPlacementKeepTheDevice) {
    const QRect desktop(0, 0, 3200, 1080);
    UinputInjector injector;
    ASSERT_TRUE(injector.Open(QRect(0, 0, 1920, 1080), desktop));
    EventNode pointer(kPointerName);
    ASSERT_TRUE(pointer.Usable());
    const auto landed = [&](const std::vector<Ev>& frame) {
        // A frame without both axes and a report gives (-1, -1), a point outside the desktop, so
        // the comparison fails and no missing element is read.
        if (frame.size() != 3)
            return QPoint(-1, -1);
        return QPoint(CompositorPixel(frame[0].value, desktop.width()),
                      CompositorPixel(frame[1].value, desktop.height()));
    };
    ASSERT_TRUE(injector.SetCursorPos(100, 200));
    EXPECT_EQ(landed(pointer.Frame()), QPoint(100, 200));
    injector.SendInput(InputRecord::Mouse(-10, 5, MOUSEEVENTF_MOVE, 0));
    EXPECT_EQ(landed(pointer.Frame()), QPoint(90, 205));

    // The pen moves to the right screen: the same device, the new span.
    injector.SetScreens(QRect(1920, 0, 1280, 1024), desktop);
    // The kernel gives a device that is made anew its own sysfs entry. The same path, and a
    // descriptor that still delivers below, show that SetScreens() changed just the conversion.
    EXPECT_EQ(EventNode(kPointerName).sysfs, pointer.sysfs);
    // The far corner of the pen screen is 1920 + 1280 - 1 = 3199 across and 1024 - 1 = 1023 down.
    injector.SendInput(AbsMove(65535, 65535));
    EXPECT_EQ(landed(pointer.Frame()), QPoint(3199, 1023));
}

TEST(UinputKernel, ButtonsAndWheelArriveInFramedReports) {
    const QRect desktop(0, 0, 1000, 1000);
    UinputInjector injector;
    ASSERT_TRUE(injector.Open(desktop, desktop));
    EventNode pointer(kPointerName);
    ASSERT_TRUE(pointer.Usable());
    InputRecord wheel = InputRecord::Mouse(0, 0, MOUSEEVENTF_WHEEL, 0);
    wheel.mi.mouseData = static_cast<std::uint32_t>(-240);
    // The absolute units 32768 and 16384 are a half and a quarter of the range, which is pixel
    // (500, 250) here. The expected values come from the injector's own conversion, so this case
    // tests which events arrive and in what order; the pixel tests cover the conversion.
    const QPoint at = UinputInjector::RootToDeviceUnits({500, 250}, desktop);
    // The order of the cases matters. The kernel passes on a button event only when the state
    // changes, so each release has to follow its press, and the move has to change both axes.
    const struct {
        const char* name;
        InputRecord record;
        std::vector<Ev> events;
    } cases[] = {
        {"left down", InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTDOWN, 0), {{EV_KEY, BTN_LEFT, 1}}},
        {"left up", InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP, 0), {{EV_KEY, BTN_LEFT, 0}}},
        {"right down",
         InputRecord::Mouse(0, 0, MOUSEEVENTF_RIGHTDOWN, 0),
         {{EV_KEY, BTN_RIGHT, 1}}},
        {"right up", InputRecord::Mouse(0, 0, MOUSEEVENTF_RIGHTUP, 0), {{EV_KEY, BTN_RIGHT, 0}}},
        {"middle click",
         InputRecord::Mouse(0, 0, MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP, 0),
         {{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}}},
        {"move and press",
         AbsMove(32768, 16384, MOUSEEVENTF_LEFTDOWN),
         {{EV_ABS, ABS_X, at.x()}, {EV_ABS, ABS_Y, at.y()}, {EV_KEY, BTN_LEFT, 1}}},
        {"release", InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP, 0), {{EV_KEY, BTN_LEFT, 0}}},
        {"two notches down", wheel, {{EV_REL, REL_WHEEL, -2}, {EV_REL, REL_WHEEL_HI_RES, -240}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(injector.SendInput(c.record), 1u);
        std::vector<Ev> expected = c.events;
        expected.push_back(kSyn);
        EXPECT_EQ(pointer.Frame(), expected);
    }
    // Each case read one frame, so anything left over would be an event nobody asked for.
    EXPECT_TRUE(pointer.Pending().empty());
}

TEST(UinputKernel, KeysArriveOnTheKeyboardOnly) {
    const QRect desktop(0, 0, 1920, 1080);
    UinputInjector injector;
    ASSERT_TRUE(injector.Open(desktop, desktop));
    EventNode pointer(kPointerName), keyboard(kKeyboardName);
    ASSERT_TRUE(pointer.Usable() && keyboard.Usable());
    // Each press has its release later in the table. The middle rows form Ctrl+C: the modifier
    // goes down before C and up after it, and each step arrives as a report of its own.
    const struct {
        std::uint16_t vk;
        std::uint32_t flags;
        unsigned short code;
        int value;
    } cases[] = {
        {'A', 0, KEY_A, 1},
        {'A', KEYEVENTF_KEYUP, KEY_A, 0},
        {VK_LCONTROL, 0, KEY_LEFTCTRL, 1},
        {'C', 0, KEY_C, 1},
        {'C', KEYEVENTF_KEYUP, KEY_C, 0},
        {VK_LCONTROL, KEYEVENTF_KEYUP, KEY_LEFTCTRL, 0},
        {VK_F5, 0, KEY_F5, 1},
        {VK_F5, KEYEVENTF_KEYUP, KEY_F5, 0},
        {VK_RETURN, 0, KEY_ENTER, 1},
        {VK_RETURN, KEYEVENTF_KEYUP, KEY_ENTER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vk);
        ASSERT_EQ(injector.SendInput(InputRecord::Key(c.vk, c.flags, 0)), 1u);
        EXPECT_EQ(keyboard.Frame(), (std::vector<Ev>{{EV_KEY, c.code, c.value}, kSyn}));
    }
    EXPECT_TRUE(keyboard.Pending().empty());
    // The pointer's node was open the whole time, so an empty queue shows that no key went to the
    // wrong device.
    EXPECT_TRUE(pointer.Pending().empty());
}

TEST(UinputKernel, DevicesGoWithTheInjector) {
    // Both outlive the inner scope, so the device can be examined after its injector has gone.
    std::string sysfs;
    int fd = -1;
    {
        const QRect desktop(0, 0, 800, 600);
        UinputInjector injector;
        ASSERT_TRUE(injector.Open(desktop, desktop));
        EventNode pointer(kPointerName);
        ASSERT_TRUE(pointer.Usable());
        sysfs = pointer.sysfs;
        // The node closes its own descriptor at the end of the scope. The duplicate keeps the open
        // file alive, so that reading a removed device can be tried.
        fd = ::dup(pointer.fd);
    }
    // access() gives 0 for a path that exists, so any other result means that the kernel removed
    // the entry.
    EXPECT_NE(::access(sysfs.c_str(), F_OK), 0) << sysfs << " outlived the injector";
    EXPECT_FALSE(EventNode(kPointerName).Usable());
    EXPECT_FALSE(EventNode(kKeyboardName).Usable());
    input_event e;
    EXPECT_LT(::read(fd, &e, sizeof e), 0);
    // ENODEV tells a removed device from an empty queue, which would give EAGAIN.
    EXPECT_EQ(errno, ENODEV);
    ::close(fd);
}

// --- the benchmark ---------------------------------------------------------

// The injector's work and one write call, with /dev/null as every device.
class NullDeviceIo final : public IUinputIo {
  public:
    int Open(const char*) override { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
    // Reports success for each request, so Open() goes through although /dev/null is no input
    // device.
    int Ioctl(int, unsigned long, unsigned long) override { return 0; }
    long Write(int fd, const void* data, std::size_t size) override {
        // A real system call, so the reference includes the cost of entering the kernel but none
        // of its input handling.
        return static_cast<long>(::write(fd, data, size));
    }
    void Close(int fd) override { ::close(fd); }
};

// Drains the pointer's evdev node as a compositor does, on its own thread.
class Listener {
  public:
    Listener() : m_node(kPointerName) {
        // Started in the body, when the node and the stop flag are already built; the thread uses
        // both at once.
        m_thread = std::thread([this] {
            input_event events[64];
            while (!m_stop.load(std::memory_order_relaxed)) {
                // The wait is short so that the stop flag is noticed within about 20 ms when no
                // events come. If the node was not found, poll ignores the negative descriptor and
                // the loop just sleeps until it is stopped.
                pollfd p{m_node.fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    while (::read(m_node.fd, events, sizeof events) > 0) {
                    }
            }
        });
    }
    ~Listener() {
        // The thread must end before the members go: it reads from the node, and destroying a
        // thread that has not been joined would end the program.
        m_stop = true;
        m_thread.join();
    }
    bool Usable() const { return m_node.Usable(); }

  private:
    EventNode m_node;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Nanoseconds per pen sample's move (one write of the move and its report).
double MoveBatch(IInputInjector& injector, int moves, int& failures) {
    int x = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        // The step changes both axes on each move, also where x wraps past 65535. On the 1280 by
        // 1024 pen screen, 97 units are about 1.9 pixels across and 1.5 down, so the kernel does
        // not drop a value as unchanged and each move costs a full report.
        x = (x + 97) & 0xFFFF;
        if (injector.SendInput(AbsMove(x, 65535 - x)) != 1)
            ++failures;
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / moves;
}

// Works on its own copy, because the caller still needs the list. It needs at least one value:
// five give the third in order, and an even number gives the mean of the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int RunBench(int batches, int moves) {
    const QRect desktop(0, 0, 3200, 1080), pen(1920, 0, 1280, 1024);
    UinputInjector kernel;
    if (!kernel.Open(pen, desktop)) {
        std::printf("UINPUT-BENCH: cannot open /dev/uinput: %s\n",
                    std::strerror(kernel.LastErrno()));
        return 1;
    }
    NullDeviceIo nullIo;
    // Same injector code and same screens as the kernel one, so the difference in time comes from
    // what is behind the descriptor.
    UinputInjector null(nullIo);
    null.Open(pen, desktop);

    std::vector<double> quiet, listened, devNull;
    int failures = 0;
    // Its time is thrown away, but a failed move here still counts as a failure.
    MoveBatch(kernel, moves / 10, failures); // warm up
    // The three measurements take turns within each batch, so a slow spell of the machine does not
    // fall on one of them alone.
    for (int b = 0; b < batches; ++b) {
        devNull.push_back(MoveBatch(null, moves, failures));
        quiet.push_back(MoveBatch(kernel, moves, failures));
        // Made after the quiet batch and destroyed at the end of each round, so the next quiet
        // batch runs without this reader.
        Listener listener;
        if (!listener.Usable()) {
            std::printf("UINPUT-BENCH: no evdev node for the pointer\n");
            return 1;
        }
        listened.push_back(MoveBatch(kernel, moves, failures));
    }
    const auto report = [&](const char* name, const std::vector<double>& ns) {
        std::printf("UINPUT-BENCH: %-34s median %8.0f ns  (min %.0f, max %.0f; %d batches of %d)\n",
                    name, Median(ns), *std::min_element(ns.begin(), ns.end()),
                    *std::max_element(ns.begin(), ns.end()), batches, moves);
    };
    report("move to /dev/uinput, evdev read", listened);
    report("move to /dev/uinput, no reader", quiet);
    report("move to /dev/null (reference)", devNull);
    std::printf("UINPUT-BENCH: failed writes %d\n", failures);
    // Times taken with failed writes do not count as a good run, so a single failure gives a
    // non-zero result.
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bench") == 0) {
        // Three measurements of 5 batches with 100000 moves each make 1.5 million timed moves,
        // after 10000 to warm up.
        const int rc = RunBench(5, 100000);
        std::printf("UINPUT-PROBE: %s\n", rc == 0 ? "PASS" : "FAIL");
        return rc;
    }
    testing::InitGoogleTest(&argc, argv);
    // Skipped tests do not make this non-zero, so a VM without udevadm can still end in PASS.
    const int rc = RUN_ALL_TESTS();
    std::fflush(stdout);
    // Printed after all of gtest's output, because the verdict has to be the last line. The exit
    // status carries the same result.
    std::printf("UINPUT-PROBE: %s\n", rc == 0 ? "PASS" : "FAIL");
    return rc;
}
