#include "platform/UinputInjector.h"

#include "support/AbsoluteMoveCases.h"
#include <QFile>

#include <gtest/gtest.h>

#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace pavix;

// Stands in for /dev/uinput: keeps every ioctl (with the structs it was
// handed) and every event written, per file descriptor.
class FakeUinput final : public IUinputIo {
  public:
    struct IoctlCall {
        int fd;
        unsigned long request;
        // For the UI_SET_* requests this is the code being enabled; for the two setup requests it
        // is the address of a struct.
        unsigned long value;
        uinput_abs_setup abs{};
        uinput_setup setup{};
    };
    struct WriteCall {
        int fd;
        std::vector<input_event> events;
    };

    int Open(const char* path) override {
        opened.push_back(path);
        // The path is recorded before the test, so the first call is number 1 and the starting
        // value 0 makes no call fail.
        if (failOpenNumber == static_cast<int>(opened.size())) {
            errno = openErrno;
            return -1;
        }
        // Descriptors follow the order of opening: the first open gives 11, the second 12.
        // kPointerFd and kKeyboardFd depend on that order.
        return 10 + static_cast<int>(opened.size());
    }
    int Ioctl(int fd, unsigned long request, unsigned long arg) override {
        IoctlCall call{fd, request, arg};
        // The argument is a pointer here. The struct is copied at once, because the caller's own
        // may be gone when a test looks at it later.
        if (request == UI_ABS_SETUP)
            std::memcpy(&call.abs, reinterpret_cast<const void*>(arg), sizeof call.abs);
        if (request == UI_DEV_SETUP)
            std::memcpy(&call.setup, reinterpret_cast<const void*>(arg), sizeof call.setup);
        ioctls.push_back(call);
        return 0;
    }
    long Write(int fd, const void* data, std::size_t size) override {
        // A refused write leaves no entry in writes, so an empty list means that nothing was
        // accepted.
        if (writeErrno != 0) {
            errno = writeErrno;
            return -1;
        }
        if (size % sizeof(input_event) != 0)
            ADD_FAILURE() << "a write of " << size << " bytes splits an event";
        // Each call becomes one entry however many events it holds. That lets a test tell one
        // write of three events from three writes of one.
        const auto* e = static_cast<const input_event*>(data);
        writes.push_back({fd, std::vector<input_event>(e, e + size / sizeof(input_event))});
        return static_cast<long>(size);
    }
    void Close(int fd) override { closed.push_back(fd); }

    // The values given to one request on one device.
    std::vector<unsigned long> Values(int fd, unsigned long request) const {
        std::vector<unsigned long> out;
        for (const auto& c : ioctls)
            if (c.fd == fd && c.request == request)
                out.push_back(c.value);
        return out;
    }
    static bool Has(const std::vector<unsigned long>& v, unsigned long x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    }

    std::vector<std::string> opened;
    std::vector<IoctlCall> ioctls;
    std::vector<WriteCall> writes;
    std::vector<int> closed;
    int failOpenNumber = 0;
    int openErrno = 0;
    int writeErrno = 0; // every write fails with it while set
};

// The platform's warnings while an object of this class lives.
class PlatformWarnings {
  public:
    PlatformWarnings() {
        // The list is static and outlives the object, so lines left by an earlier collector have
        // to go before counting starts.
        Lines().clear();
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~PlatformWarnings() { qInstallMessageHandler(m_previous); }
    // A Qt message handler is a plain function without an object, so the lines it gathers have to
    // be reachable statically.
    static std::vector<QString>& Lines() {
        static std::vector<QString> lines;
        return lines;
    }

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Messages that fail this test are dropped, not passed to the previous handler, as long as
        // the collector is installed.
        if (type == QtWarningMsg && context.category &&
            std::string_view(context.category) == "pavix.platform")
            Lines().push_back(text);
    }
    QtMessageHandler m_previous = nullptr;
};

constexpr int kPointerFd = 11, kKeyboardFd = 12;

// An input_event without its time, so expected events can be written as literals and compared
// whole.
struct Ev {
    unsigned short type, code;
    int value;
    bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}
std::vector<Ev> Events(const FakeUinput::WriteCall& w) {
    std::vector<Ev> out;
    for (const auto& e : w.events)
        out.push_back({e.type, e.code, e.value});
    return out;
}

// Where the compositor puts a value of an axis spanning the box of all screens.
int CompositorPixel(int value, int extent) {
    // The product is taken in long long because value times extent can pass the range of int. The
    // division rounds down, and since the highest axis value is kUnits - 1, the result stays below
    // extent.
    return static_cast<int>(static_cast<long long>(value) * extent / UinputInjector::kUnits);
}

TEST(UinputInjector, MakesAnAbsoluteMouseAndAKeyboard) {
    FakeUinput io;
    {
        // The inner scope ends the injector's life while io is still there, so the calls made by
        // its destructor can be checked below.
        UinputInjector injector(io);
        ASSERT_TRUE(injector.Open(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)));
        ASSERT_EQ(io.opened, (std::vector<std::string>{"/dev/uinput", "/dev/uinput"}));

        const auto ev = io.Values(kPointerFd, UI_SET_EVBIT);
        EXPECT_TRUE(io.Has(ev, EV_KEY) && io.Has(ev, EV_ABS));
        const auto keys = io.Values(kPointerFd, UI_SET_KEYBIT);
        for (unsigned long b : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
            EXPECT_TRUE(io.Has(keys, b)) << b;
        // No touch or tool buttons either: those would make it a tablet.
        EXPECT_FALSE(io.Has(keys, BTN_TOUCH) || io.Has(keys, BTN_TOOL_PEN));
        const auto abs = io.Values(kPointerFd, UI_SET_ABSBIT);
        EXPECT_TRUE(io.Has(abs, ABS_X) && io.Has(abs, ABS_Y));
        EXPECT_TRUE(io.Values(kPointerFd, UI_SET_PROPBIT).empty()) << "no INPUT_PROP_DIRECT";

        int axes = 0;
        for (const auto& c : io.ioctls) {
            if (c.request != UI_ABS_SETUP)
                continue;
            ++axes;
            EXPECT_EQ(c.fd, kPointerFd);
            EXPECT_EQ(c.abs.absinfo.minimum, 0);
            // The range is 0 to kUnits - 1 on both axes whatever the screen size;
            // CompositorPixel() relies on it.
            EXPECT_EQ(c.abs.absinfo.maximum, UinputInjector::kUnits - 1);
            EXPECT_GT(c.abs.absinfo.resolution, 0);
        }
        EXPECT_EQ(axes, 2);

        // Each device: bits, then its identity, then created last.
        for (int fd : {kPointerFd, kKeyboardFd}) {
            // The kernel takes capability bits and identity only before UI_DEV_CREATE, so the
            // order of requests matters as much as their presence.
            std::vector<unsigned long> order;
            for (const auto& c : io.ioctls)
                if (c.fd == fd)
                    order.push_back(c.request);
            ASSERT_GE(order.size(), 2u);
            EXPECT_EQ(order[order.size() - 2], UI_DEV_SETUP);
            EXPECT_EQ(order.back(), UI_DEV_CREATE);
        }

        // The keyboard offers every key the program can synthesise.
        const auto kbd = io.Values(kKeyboardFd, UI_SET_KEYBIT);
        const unsigned vks[] = {VK_BACK,   VK_TAB,   VK_RETURN, VK_SHIFT,    VK_CONTROL,  VK_MENU,
                                VK_ESCAPE, VK_SPACE, VK_PRIOR,  VK_NEXT,     VK_END,      VK_HOME,
                                VK_LEFT,   VK_UP,    VK_RIGHT,  VK_DOWN,     VK_DELETE,   VK_LWIN,
                                VK_RWIN,   VK_F4,    VK_F5,     VK_LCONTROL, VK_RCONTROL, VK_LMENU,
                                'A',       'Z',      'Q',       '0',         '9'};
        for (unsigned vk : vks) {
            // KeyCodeOf() answers 0 for a key it has no code for, which the 0xFF check below
            // shows.
            const unsigned short code = UinputInjector::KeyCodeOf(vk);
            EXPECT_NE(code, 0) << vk;
            EXPECT_TRUE(io.Has(kbd, code)) << vk;
        }
        // Esc to S complete, or udev calls it keys, not a keyboard.
        for (unsigned long code = KEY_ESC; code <= KEY_S; ++code)
            EXPECT_TRUE(io.Has(kbd, code)) << "key code " << code;
        EXPECT_EQ(UinputInjector::KeyCodeOf('Q'), KEY_Q);
        EXPECT_EQ(UinputInjector::KeyCodeOf(VK_RCONTROL), KEY_RIGHTCTRL);
        EXPECT_EQ(UinputInjector::KeyCodeOf(0xFF), 0);
        EXPECT_TRUE(io.closed.empty());
    }
    // The devices go with the injector.
    EXPECT_EQ(io.Values(kPointerFd, UI_DEV_DESTROY).size(), 1u);
    EXPECT_EQ(io.Values(kKeyboardFd, UI_DEV_DESTROY).size(), 1u);
    EXPECT_EQ(io.closed, (std::vector<int>{kPointerFd, kKeyboardFd}));
}

TEST(UinputInjector, WithoutAccessItSaysWhyAndSendsNothing) {
    // With failing = 1 the pointer cannot be opened and there is nothing to close. With failing =
    // 2 the pointer exists already, so one descriptor has to be closed: failing - 1 in both cases.
    for (int failing : {1, 2}) {
        FakeUinput io;
        io.failOpenNumber = failing;
        io.openErrno = EACCES;
        UinputInjector injector(io);
        EXPECT_FALSE(injector.Open(QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)));
        EXPECT_FALSE(injector.IsOpen());
        EXPECT_EQ(injector.LastErrno(), EACCES);
        // A half-made pair is taken down again.
        EXPECT_EQ(io.closed.size(), static_cast<std::size_t>(failing - 1));
        // The injector stays usable after a failed Open(): sends report 0 records taken and reach
        // no device.
        EXPECT_EQ(injector.SendInput(InputRecord::Mouse(
                      100, 100, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 0)),
                  0u);
        EXPECT_EQ(injector.SendInput(InputRecord::Key('A', 0, 0)), 0u);
        EXPECT_FALSE(injector.SetCursorPos(5, 5));
        EXPECT_TRUE(io.writes.empty());
    }
    EXPECT_TRUE(UinputInjector::AccessAdvice(EACCES).contains(QStringLiteral("/dev/uinput")));
    EXPECT_TRUE(UinputInjector::AccessAdvice(EACCES).contains(QStringLiteral("udev rule")));
    EXPECT_TRUE(UinputInjector::AccessAdvice(ENOENT).contains(QStringLiteral("modprobe uinput")));
}

// The advice names a rule file that is there: in a build or a copied bin/
// it sits beside the program as its other data files do. Without it the
// advice gives the rule's line, the one the shipped file holds.
TEST(UinputInjector, AccessAdviceNamesARuleThatExists) {
    const QString shipped = UinputInjector::RuleFilePath();
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << shipped.toStdString();
    EXPECT_TRUE(file.readAll().contains(UinputInjector::kRuleLine));
    EXPECT_TRUE(UinputInjector::AccessAdvice(EACCES).contains(
        QStringLiteral("sudo cp \"%1\"").arg(shipped)));

    const QString missing = UinputInjector::AccessAdvice(EACCES, QStringLiteral("/nonexistent/x"));
    EXPECT_FALSE(missing.contains(QStringLiteral("/nonexistent")));
    EXPECT_TRUE(missing.contains(QLatin1String(UinputInjector::kRuleLine)));
}

TEST(UinputInjector, AbsoluteMovesLandOnThePixelOverTheUnionOfScreens) {
    for (const auto& c : pavix::test::AbsoluteMoveCases()) {
        FakeUinput io;
        UinputInjector injector(io);
        // The absolute units of a record span the pen screen, while the device axes span the whole
        // desktop. Open() needs both rectangles to convert one into the other.
        ASSERT_TRUE(injector.Open(c.pen, c.desktop)) << c.name;
        ASSERT_EQ(injector.SendInput(
                      InputRecord::Mouse(c.ux, c.uy, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0)),
                  1u)
            << c.name;
        ASSERT_EQ(io.writes.size(), 1u) << c.name;
        const auto events = Events(io.writes[0]);
        ASSERT_EQ(events.size(), 3u) << c.name;
        EXPECT_EQ(io.writes[0].fd, kPointerFd);
        EXPECT_EQ(events[0].type, EV_ABS);
        EXPECT_EQ(events[0].code, ABS_X);
        EXPECT_EQ(events[1].code, ABS_Y);
        EXPECT_EQ(events[2], (Ev{EV_SYN, SYN_REPORT, 0})) << c.name;
        // Axis values count from the desktop's corner, which need not be at 0,0, so topLeft() is
        // added to get root coordinates.
        const QPoint landed =
            c.desktop.topLeft() + QPoint(CompositorPixel(events[0].value, c.desktop.width()),
                                         CompositorPixel(events[1].value, c.desktop.height()));
        EXPECT_EQ(landed, c.root) << c.name;
        // The injector's own idea of the position has to match the pixel computed from the events
        // it wrote.
        EXPECT_EQ(injector.GetCursorPos(), (CursorPoint{c.root.x(), c.root.y()})) << c.name;
    }
}

TEST(UinputInjector, ButtonsWheelAndKeysAreFramedByAReport) {
    FakeUinput io;
    UinputInjector injector(io);
    ASSERT_TRUE(injector.Open(QRect(0, 0, 1000, 1000), QRect(0, 0, 1000, 1000)));
    const Ev syn{EV_SYN, SYN_REPORT, 0};
    // Each case gives a record, the device it must go to and the full content of the write. Where
    // one record carries two button flags, both changes share a single report, as with left up and
    // right down.
    const struct {
        InputRecord record;
        int fd;
        std::vector<Ev> events;
    } cases[] = {
        {InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTDOWN, 0),
         kPointerFd,
         {{EV_KEY, BTN_LEFT, 1}, syn}},
        {InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN, 0),
         kPointerFd,
         {{EV_KEY, BTN_LEFT, 0}, {EV_KEY, BTN_RIGHT, 1}, syn}},
        {InputRecord::Mouse(0, 0, MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN, 0),
         kPointerFd,
         {{EV_KEY, BTN_RIGHT, 0}, {EV_KEY, BTN_MIDDLE, 1}, syn}},
        {InputRecord::Mouse(0, 0, MOUSEEVENTF_MIDDLEUP, 0),
         kPointerFd,
         {{EV_KEY, BTN_MIDDLE, 0}, syn}},
        {InputRecord::Key('A', 0, 0), kKeyboardFd, {{EV_KEY, KEY_A, 1}, syn}},
        {InputRecord::Key('A', KEYEVENTF_KEYUP, 0), kKeyboardFd, {{EV_KEY, KEY_A, 0}, syn}},
        {InputRecord::Key(VK_LCONTROL, 0, 0), kKeyboardFd, {{EV_KEY, KEY_LEFTCTRL, 1}, syn}},
    };
    for (const auto& c : cases) {
        // Without clearing, the size check would count the writes of earlier cases too.
        io.writes.clear();
        EXPECT_EQ(injector.SendInput(c.record), 1u);
        ASSERT_EQ(io.writes.size(), 1u) << "one write per record";
        EXPECT_EQ(io.writes[0].fd, c.fd);
        EXPECT_EQ(Events(io.writes[0]), c.events);
    }

    // A move with a press: the pointer is there before the button goes down.
    io.writes.clear();
    injector.SendInput(InputRecord::Mouse(
        0, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 0));
    ASSERT_EQ(io.writes.size(), 1u);
    const auto press = Events(io.writes[0]);
    ASSERT_EQ(press.size(), 4u);
    EXPECT_EQ(press[0].code, ABS_X);
    EXPECT_EQ(press[1].code, ABS_Y);
    EXPECT_EQ(press[2], (Ev{EV_KEY, BTN_LEFT, 1}));
    EXPECT_EQ(press[3], syn);

    // Two notches down.
    io.writes.clear();
    InputRecord wheel = InputRecord::Mouse(0, 0, MOUSEEVENTF_WHEEL, 0);
    // mouseData is unsigned, so the cast wraps -240 and the injector has to read it back as
    // signed. At 120 units to a notch it gives -2 for REL_WHEEL, while the high resolution event
    // keeps -240.
    wheel.mi.mouseData = static_cast<std::uint32_t>(-240);
    injector.SendInput(wheel);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(Events(io.writes[0]),
              (std::vector<Ev>{{EV_REL, REL_WHEEL, -2}, {EV_REL, REL_WHEEL_HI_RES, -240}, syn}));

    // A key the keyboard lacks is refused, not sent as something else.
    io.writes.clear();
    // The return value counts records taken, so 0 tells the caller that the key was refused.
    EXPECT_EQ(injector.SendInput(InputRecord::Key(0xFF, 0, 0)), 0u);
    EXPECT_TRUE(io.writes.empty());
}

TEST(UinputInjector, CursorPlacementAndRelativeMovesStayOnTheDesktop) {
    FakeUinput io;
    UinputInjector injector(io);
    const QRect desktop(0, 0, 3200, 1080);
    // The pen screen is the right one, starting at x = 1920. SetCursorPos() and relative moves
    // still work in desktop coordinates, so they can reach x = 100 on the left screen.
    ASSERT_TRUE(injector.Open(QRect(1920, 0, 1280, 1024), desktop));
    // Reads the newest write. The desktop starts at 0,0 here, so no offset is added.
    const auto landed = [&] {
        const auto e = Events(io.writes.back());
        return QPoint(CompositorPixel(e[0].value, desktop.width()),
                      CompositorPixel(e[1].value, desktop.height()));
    };
    ASSERT_TRUE(injector.SetCursorPos(100, 200));
    EXPECT_EQ(landed(), QPoint(100, 200));
    EXPECT_EQ(injector.GetCursorPos(), (CursorPoint{100, 200}));

    // A relative move is sent as an absolute position: 100 - 10 = 90 and 200 + 5 = 205.
    injector.SendInput(InputRecord::Mouse(-10, 5, MOUSEEVENTF_MOVE, 0));
    EXPECT_EQ(landed(), QPoint(90, 205));
    // From (90, 205) the sums are -410 and 5205. Each is held to the desktop, giving 0 and 1079,
    // and the stored position is the held one, so later moves start from there.
    injector.SendInput(InputRecord::Mouse(-500, 5000, MOUSEEVENTF_MOVE, 0));
    EXPECT_EQ(landed(), QPoint(0, 1079));
    EXPECT_EQ(injector.GetCursorPos(), (CursorPoint{0, 1079}));

    // A new layout: the next absolute move spans the new pen screen.
    injector.SetScreens(QRect(0, 0, 1920, 1080), desktop);
    // 65535 is the far end of the 1920 pixel wide pen screen, so x lands on 1919 and not on the
    // desktop's last column, 3199.
    injector.SendInput(InputRecord::Mouse(65535, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0));
    EXPECT_EQ(landed(), QPoint(1919, 0));
}

TEST(UinputInjector, RefusedWritesAreToldOncePerRun) {
    FakeUinput io;
    UinputInjector injector(io);
    ASSERT_TRUE(injector.Open(QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)));
    // Created after Open(), so the counts below cover just the moves.
    PlatformWarnings warnings;
    const auto move = [&](int x) {
        return injector.SendInput(
            InputRecord::Mouse(x, 100, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0));
    };
    // Every pen sample writes: a failing device says so once, not per sample.
    io.writeErrno = ENODEV;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(move(100 + i), 0u);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_EQ(warnings.Lines()[0],
              QStringLiteral("system: the kernel refused input events on /dev/uinput: No such "
                             "device"));
    // A write that goes through ends the run of failures, which allows the next failure to be
    // reported again.
    io.writeErrno = 0;
    EXPECT_EQ(move(200), 1u);
    io.writeErrno = EIO;
    EXPECT_EQ(move(300), 0u);
    EXPECT_EQ(move(301), 0u);
    // The count is a total: one line from the ENODEV run and one from the EIO run, with none for
    // the move to 301.
    EXPECT_EQ(warnings.Lines().size(), 2u); // a new run after a write that went through
}

} // namespace
