/*
 * Checks an injector that sends pointer and key input through the XTest extension. The unit tests
 * cover its two static conversions and need no X server. The live tests send input to the real
 * server and are skipped where the injector cannot open it. They compare the injector's reported
 * position with the one expected, and read buttons and keys back over a second connection.
 */
#include "platform/XTestInjector.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <thread>

namespace {

using pavix::InputRecord;
using pavix::XTestInjector;

TEST(XTestInjectorUnits, AbsoluteUnitsSpanTheScreen) {
    EXPECT_EQ(XTestInjector::AbsoluteToPixel(0, 1280), 0);
    // 32768 is half of the 65536 steps, so it lands on 1280 / 2 = 640. Inputs outside 0 to 65535
    // are held to the first or last pixel.
    EXPECT_EQ(XTestInjector::AbsoluteToPixel(32768, 1280), 640);
    EXPECT_EQ(XTestInjector::AbsoluteToPixel(65535, 1280), 1279);
    EXPECT_EQ(XTestInjector::AbsoluteToPixel(70000, 1280), 1279);
    EXPECT_EQ(XTestInjector::AbsoluteToPixel(-5, 1280), 0);
}

TEST(XTestInjectorUnits, MapsTheSynthesisedKeys) {
    using namespace pavix;
    const struct {
        unsigned vk;
        unsigned long keysym;
    } keys[] = {{VK_LEFT, XK_Left},
                {VK_UP, XK_Up},
                {VK_RIGHT, XK_Right},
                {VK_DOWN, XK_Down},
                {VK_RETURN, XK_Return},
                {VK_ESCAPE, XK_Escape},
                {VK_PRIOR, XK_Prior},
                {VK_NEXT, XK_Next},
                {VK_MENU, XK_Alt_L},
                {VK_F4, XK_F4},
                {VK_LWIN, XK_Super_L},
                {'D', XK_d},
                {VK_TAB, XK_Tab},
                {'A', XK_a},
                {'7', XK_7}};
    for (const auto& k : keys)
        EXPECT_EQ(XTestInjector::KeysymOf(k.vk), k.keysym) << k.vk;
    EXPECT_EQ(XTestInjector::KeysymOf(0xFF), 0u);
}

// The rest moves the real pointer of the X server the tests run under.
class XTestInjectorLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!m_injector.Open())
            GTEST_SKIP() << "no X server with XTest";
        // A connection apart from the injector's shows what the server holds, not what the
        // injector believes.
        m_probe = XOpenDisplay(nullptr);
        ASSERT_NE(m_probe, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a skip, when the probe has not been opened.
        if (m_probe)
            XCloseDisplay(m_probe);
    }
    // XQueryPointer fills all its outputs, so each needs a variable, though only the button and
    // modifier mask is used.
    unsigned PointerMask() {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(m_probe, DefaultRootWindow(m_probe), &root, &child, &rx, &ry, &wx, &wy,
                      &mask);
        return mask;
    }
    bool KeyIsDown(KeySym keysym) {
        char keys[32];
        // The server gives 256 keys as bits, eight to a byte: keycode 112 is bit 0 of byte 14. A
        // keysym missing from the keyboard has keycode 0 and counts as not pressed.
        XQueryKeymap(m_probe, keys);
        const KeyCode code = XKeysymToKeycode(m_probe, keysym);
        return code && (keys[code / 8] & (1 << (code % 8)));
    }
    XTestInjector m_injector;
    Display* m_probe = nullptr;
};

TEST_F(XTestInjectorLive, PlacesAndMovesTheCursor) {
    ASSERT_TRUE(m_injector.SetCursorPos(100, 200));
    EXPECT_EQ(m_injector.GetCursorPos(), (pavix::CursorPoint{100, 200}));

    const QRect screen = m_injector.PenScreenGeometry();
    ASSERT_EQ(m_injector.SendInput(InputRecord::Mouse(
                  32768, 32768, pavix::MOUSEEVENTF_MOVE | pavix::MOUSEEVENTF_ABSOLUTE, 0)),
              1u);
    EXPECT_EQ(m_injector.GetCursorPos(),
              (pavix::CursorPoint{screen.width() / 2, screen.height() / 2}));

    m_injector.SendInput(InputRecord::Mouse(-10, 5, pavix::MOUSEEVENTF_MOVE, 0));
    EXPECT_EQ(m_injector.GetCursorPos(),
              (pavix::CursorPoint{screen.width() / 2 - 10, screen.height() / 2 + 5}));
}

TEST_F(XTestInjectorLive, AbsoluteMovesLandOnThePenScreenInsideTheDesktop) {
    // A screen standing off the root's origin: absolute units span it alone.
    const QRect desktop = m_injector.DesktopGeometry();
    // On a 1280 by 720 desktop this is a 320 by 240 screen at (640, 240), so the last case lands
    // on (959, 479).
    const QRect pen(desktop.width() / 2, desktop.height() / 3, desktop.width() / 4,
                    desktop.height() / 3);
    m_injector.SetScreens(pen, desktop);
    const struct {
        int ux, uy;
        QPoint expected;
    } cases[] = {
        {0, 0, pen.topLeft()},
        {32768, 32768, pen.topLeft() + QPoint(pen.width() / 2, pen.height() / 2)},
        {65535, 65535, pen.bottomRight()},
    };
    for (const auto& c : cases) {
        m_injector.SendInput(InputRecord::Mouse(
            c.ux, c.uy, pavix::MOUSEEVENTF_MOVE | pavix::MOUSEEVENTF_ABSOLUTE, 0));
        EXPECT_EQ(m_injector.GetCursorPos(), (pavix::CursorPoint{c.expected.x(), c.expected.y()}))
            << c.ux << "," << c.uy;
    }
    m_injector.SetScreens(desktop, desktop);
}

TEST_F(XTestInjectorLive, PressesButtonsAndKeysFromAnotherThread) {
    std::thread worker([&] {
        m_injector.SendInput(InputRecord::Mouse(0, 0, pavix::MOUSEEVENTF_RIGHTDOWN, 0));
        m_injector.SendInput(InputRecord::Key(pavix::VK_PRIOR, 0, 0));
    });
    // Joining first means that both sends have returned before the state is read.
    worker.join();
    EXPECT_TRUE(PointerMask() & Button3Mask);
    EXPECT_TRUE(KeyIsDown(XK_Prior));

    // The server belongs to the session running the tests, so a button or key left down would stay
    // pressed there.
    m_injector.SendInput(InputRecord::Mouse(0, 0, pavix::MOUSEEVENTF_RIGHTUP, 0));
    m_injector.SendInput(InputRecord::Key(pavix::VK_PRIOR, pavix::KEYEVENTF_KEYUP, 0));
    EXPECT_FALSE(PointerMask() & Button3Mask);
    EXPECT_FALSE(KeyIsDown(XK_Prior));
}

} // namespace
