// The whiteboard's pages through the running program: `pavix --save-pages`
// writes a PDF whose pages and pixels are the board's, and a restart brings
// the board back.
#include "E2ETestSupport.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>

#include <cstdint>

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

class BoardE2E : public e2e::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_run.Ready());
        // A calibrated pad: hot keys come from that device, and no guide opens.
        e2e::WriteFile(m_run.Ini(), e2e::kCalibratedPadIni);
        ASSERT_TRUE(m_run.Start());
    }
    void TearDown() override {
        if (m_run.Running()) {
            EXPECT_EQ(m_run.Terminate(30000), 0);
        }
        DisplayTest::TearDown();
    }
    std::uint32_t ScreenPixel(int x, int y) {
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return pixel;
    }
    // The whiteboard on the screen: its white sheet where the stroke goes.
    bool Whiteboard() {
        if (m_run.HandOver({QStringLiteral("--overlay-letter"), QStringLiteral("Q")}) != 0)
            return false;
        return WaitFor([&] { return ScreenPixel(kLeft + 10, kRowA + 7) == 0xFFFFFFu; }, 5000);
    }
    // A pen stroke along row y, through the real pointer.
    void StrokeAt(int y) {
        const int screen = DefaultScreen(m_display);
        XTestFakeMotionEvent(m_display, screen, kLeft, y, 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        for (int x = kLeft; x <= kRight; x += 20)
            XTestFakeMotionEvent(m_display, screen, x, y, 10);
        XTestFakeButtonEvent(m_display, 1, False, 10);
        XSync(m_display, False);
    }
    // A drag through the real pointer, Shift held all along when asked.
    void DragFrom(QPoint from, QPoint to, bool shift) {
        const int screen = DefaultScreen(m_display);
        const KeyCode shiftKey = XKeysymToKeycode(m_display, XK_Shift_L);
        XTestFakeMotionEvent(m_display, screen, from.x(), from.y(), 0);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftKey, True, 0);
        XTestFakeButtonEvent(m_display, 1, True, 10);
        for (int i = 1; i <= 20; ++i) {
            const QPoint at = from + (to - from) * i / 20;
            XTestFakeMotionEvent(m_display, screen, at.x(), at.y(), 10);
        }
        XTestFakeButtonEvent(m_display, 1, False, 10);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftKey, False, 10);
        XSync(m_display, False);
    }
    void Key(KeySym sym) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), True, 10);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), False, 10);
        XSync(m_display, False);
    }
    // How many pixels of rect are the pen's red.
    int RedPixels(const QRect& rect) {
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(),
                      unsigned(rect.width()), unsigned(rect.height()), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int red = 0;
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                const auto p = static_cast<std::uint32_t>(XGetPixel(image, x, y));
                red += (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
            }
        XDestroyImage(image);
        return red;
    }
    // `pavix --save-pages`: its exit code, and what it printed.
    int SavePages(const QString& path, QString* printed = nullptr) {
        QProcess p;
        p.setProcessEnvironment(m_run.Environment());
        p.start(m_run.Exe(), {QStringLiteral("--save-pages"), path});
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (printed)
            *printed = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    }
    // The PDF's pages rendered at one pixel per point.
    std::vector<QImage> Pages(const QString& pdf) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(20000);
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        const auto count = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
        if (!count.hasMatch())
            return {};
        const QString prefix = pdf + QStringLiteral("-page");
        QProcess render;
        render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                  QStringLiteral("-png"), pdf, prefix});
        render.waitForFinished(60000);
        std::vector<QImage> pages;
        for (int i = 1; i <= count.captured(1).toInt(); ++i) {
            const QString one = QStringLiteral("%1-%2.png").arg(prefix).arg(i);
            const QString two = QStringLiteral("%1-%2.png").arg(prefix).arg(i, 2, 10, QChar('0'));
            pages.emplace_back(QFileInfo::exists(one) ? one : two);
        }
        return pages;
    }
    static bool Near(QRgb a, std::uint32_t b) {
        return std::abs(qRed(a) - int(b >> 16 & 0xFF)) < 40 &&
               std::abs(qGreen(a) - int(b >> 8 & 0xFF)) < 40 &&
               std::abs(qBlue(a) - int(b & 0xFF)) < 40;
    }
    static constexpr int kLeft = 200, kRight = 600, kRowA = 180, kRowB = 260;
    PavixRun m_run;
};

TEST_F(BoardE2E, SavePagesWritesThePagesAndARestartBringsThemBack) {
    ASSERT_TRUE(Whiteboard());
    StrokeAt(kRowA);
    ASSERT_TRUE(WaitFor([&] { return ScreenPixel(400, kRowA) != 0xFFFFFFu; }, 3000));
    const std::uint32_t inkA = ScreenPixel(400, kRowA);
    ASSERT_EQ(m_run.Sim("key 0x80001234 0x400B").rfind("ok", 0), 0u); // Page Down
    ASSERT_TRUE(WaitFor([&] { return ScreenPixel(400, kRowA) == 0xFFFFFFu; }, 3000));
    StrokeAt(kRowB);
    ASSERT_TRUE(WaitFor([&] { return ScreenPixel(400, kRowB) != 0xFFFFFFu; }, 3000));
    const std::uint32_t inkB = ScreenPixel(400, kRowB);

    const auto check = [&](const QString& pdf) {
        const std::vector<QImage> pages = Pages(pdf);
        ASSERT_EQ(pages.size(), 2u);
        for (const QImage& page : pages)
            ASSERT_EQ(page.size(), QSize(m_width, m_height));
        EXPECT_TRUE(Near(pages[0].pixel(400, kRowA), inkA));
        EXPECT_TRUE(Near(pages[0].pixel(400, kRowB), 0xFFFFFFu));
        EXPECT_TRUE(Near(pages[1].pixel(400, kRowB), inkB));
        EXPECT_TRUE(Near(pages[1].pixel(400, kRowA), 0xFFFFFFu));
    };
    const QString first = m_run.Path("first.pdf");
    QString printed;
    ASSERT_EQ(SavePages(first, &printed), 0);
    EXPECT_EQ(printed, first);
    check(first);

    // The board comes back after a restart, pages and all.
    ASSERT_EQ(m_run.Terminate(30000), 0);
    ASSERT_TRUE(m_run.Start());
    ASSERT_TRUE(Whiteboard());
    EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(400, kRowB), inkB); }, 3000));
    const QString second = m_run.Path("second.pdf");
    ASSERT_EQ(SavePages(second), 0);
    check(second);

    // A folder that is not there: the reason, and exit status 1.
    EXPECT_EQ(SavePages(m_run.Path("no/such/folder/x.pdf")), 1);
}

TEST_F(BoardE2E, TheStripsButtonsUndoRedoClearAndTurnPages) {
    ASSERT_TRUE(Whiteboard());
    // The strip stands left of the tool bar, its buttons on the bar's pitch.
    const int x = m_width - 2 * 54 + 3 + 25;
    const auto button = [](int row) { return 26 + 44 + row * 52 + 25; };
    const auto click = [&](int row) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, button(row), 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 10);
        XSync(m_display, False);
    };
    const auto inked = [&] { return ScreenPixel(400, kRowA) != 0xFFFFFFu; };
    const auto blank = [&] { return ScreenPixel(400, kRowA) == 0xFFFFFFu; };
    StrokeAt(kRowA);
    ASSERT_TRUE(WaitFor(inked, 3000));
    click(0); // Undo
    EXPECT_TRUE(WaitFor(blank, 3000));
    click(1); // Redo
    EXPECT_TRUE(WaitFor(inked, 3000));
    click(2); // Clear
    EXPECT_TRUE(WaitFor(blank, 3000));
    click(0); // the clear undone
    EXPECT_TRUE(WaitFor(inked, 3000));
    click(5); // Next page: a blank one
    EXPECT_TRUE(WaitFor(blank, 3000));
    click(3); // Previous page
    EXPECT_TRUE(WaitFor(inked, 3000));
}

TEST_F(BoardE2E, ShapesAndATypedNoteThroughTheRunningProgram) {
    ASSERT_TRUE(Whiteboard());
    const auto white = [&](int x, int y) { return ScreenPixel(x, y) == 0xFFFFFFu; };
    // A rectangle dragged out: its edges inked, its middle still the sheet.
    ASSERT_EQ(m_run.HandOver({QStringLiteral("--overlay-command"), QStringLiteral("19")}), 0);
    DragFrom({kLeft, kRowA}, {kRight, kRowB}, false);
    ASSERT_TRUE(WaitFor([&] { return !white(400, kRowA) && !white(400, kRowB); }, 3000));
    EXPECT_FALSE(white(kLeft, 220));
    EXPECT_FALSE(white(kRight, 220));
    EXPECT_TRUE(white(400, 220));

    // With Shift held a wandering line stays flat.
    ASSERT_EQ(m_run.HandOver({QStringLiteral("--overlay-command"), QStringLiteral("17")}), 0);
    DragFrom({kLeft, 320}, {kRight, 345}, true);
    ASSERT_TRUE(WaitFor([&] { return !white(580, 320); }, 3000));
    EXPECT_TRUE(white(580, 343));

    // A note typed where the pen clicks, in the pen's red; Escape takes the next one back.
    ASSERT_EQ(m_run.HandOver({QStringLiteral("--overlay-command"), QStringLiteral("21")}), 0);
    DragFrom({kLeft, 400}, {kLeft, 400}, false);
    for (KeySym letter : {XK_w, XK_w, XK_w})
        Key(letter);
    Key(XK_Return);
    const QRect note(kLeft - 2, 398, 160, 50);
    EXPECT_TRUE(WaitFor([&] { return RedPixels(note) > 40; }, 3000)) << RedPixels(note);
    DragFrom({kLeft, 480}, {kLeft, 480}, false);
    Key(XK_w);
    const QRect gone(kLeft - 2, 478, 160, 50);
    EXPECT_TRUE(WaitFor([&] { return RedPixels(gone) > 10; }, 3000));
    Key(XK_Escape);
    EXPECT_TRUE(WaitFor([&] { return RedPixels(gone) == 0; }, 3000)) << RedPixels(gone);
    EXPECT_GT(RedPixels(note), 40); // the ended note stays
}

} // namespace
