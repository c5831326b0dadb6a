#include "platform/Screen.h"
#include "platform/WorkAreaFit.h"
#include "platform/XTestInjector.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pavix::DesktopUnitsToPixel;
using pavix::ScreenPixelToDesktopUnits;
using pavix::XTestInjector;

struct Layout {
    const char* name;
    std::vector<QRect> screens; // the first is the primary
};

// Starts from a null rectangle, which united() ignores, so the result is the bounding box of the
// screens alone. For "negative origins" it runs from (-1280, -900) to (1919, 1079), 3200 by 1980
// pixels.
QRect Union(const std::vector<QRect>& screens) {
    QRect all;
    for (const QRect& s : screens)
        all = all.united(s);
    return all;
}

const Layout kLayouts[] = {
    {"side by side", {{0, 0, 1920, 1080}, {1920, 0, 1024, 768}}},
    {"stacked", {{0, 0, 1280, 1024}, {0, 1024, 1280, 800}}},
    {"primary on the right", {{1366, 0, 1366, 768}, {0, 0, 1366, 768}}},
    {"different sizes, lower edge", {{0, 312, 1024, 768}, {1024, 0, 3840, 2160}}},
    {"negative origins", {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}, {0, -900, 1600, 900}}},
    {"one screen", {{0, 0, 800, 600}}},
};

// Every pixel named here must come back exactly through the desktop's units,
// or the pen lands a pixel beside the calibration target.
TEST(ScreenMapping, PixelsOfEveryScreenSurviveTheDesktopUnits) {
    for (const Layout& layout : kLayouts) {
        const QRect desktop = Union(layout.screens);
        for (const QRect& screen : layout.screens) {
            const int w = screen.width(), h = screen.height();
            // The last column is w - 1; w may already belong to a neighbour. In "side by side", x
            // 1919 is on the first screen and x 1920 on the second, so an error of one pixel
            // changes screens.
            const QPoint pixels[] = {
                {0, 0},         {w - 1, 0}, {0, h - 1},       {w - 1, h - 1},
                {w / 2, h / 2}, {1, 1},     {w / 10, h / 10}, {w * 9 / 10, h * 9 / 10}};
            for (const QPoint& p : pixels) {
                // The widest desktop here is 1024 + 3840 = 4864 pixels, so one pixel covers about
                // 13 units and an exact return is possible.
                const QPoint units = ScreenPixelToDesktopUnits(p, screen, desktop);
                ASSERT_GE(units.x(), 0) << layout.name;
                ASSERT_LE(units.x(), 65535) << layout.name;
                ASSERT_GE(units.y(), 0) << layout.name;
                ASSERT_LE(units.y(), 65535) << layout.name;
                EXPECT_EQ(DesktopUnitsToPixel(units, desktop), screen.topLeft() + p)
                    << layout.name << " screen at " << screen.x() << "," << screen.y() << " pixel "
                    << p.x() << "," << p.y();
            }
        }
    }
}

// The injector's units span the pen's screen only: their ends and middle
// land on that screen's corners and centre wherever it sits in the desktop.
TEST(ScreenMapping, AbsoluteUnitsLandOnThePenScreen) {
    for (const Layout& layout : kLayouts) {
        const QRect desktop = Union(layout.screens);
        for (const QRect& screen : layout.screens) {
            const auto root = [&](int ux, int uy) {
                return XTestInjector::AbsoluteToRoot({ux, uy}, screen, desktop);
            };
            EXPECT_EQ(root(0, 0), screen.topLeft()) << layout.name;
            // bottomRight() is the last pixel inside the rectangle, so the top unit must not land
            // one past it: a screen 1920 wide at x 0 ends at 1919.
            EXPECT_EQ(root(65535, 65535), screen.bottomRight()) << layout.name;
            EXPECT_EQ(root(32768, 32768),
                      screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2))
                << layout.name;
            // Out-of-range units stay on the screen rather than reach a neighbour.
            EXPECT_EQ(root(-500, 70000), QPoint(screen.left(), screen.bottom())) << layout.name;
            EXPECT_TRUE(screen.contains(root(65535, 0))) << layout.name;
        }
    }
}

TEST(ScreenMapping, DesktopMissingOrTooSmallStillHoldsThePenScreen) {
    const QRect screen(1920, 0, 1024, 768);
    // No desktop known, or one left over from before the screen was added.
    for (const QRect& desktop : {QRect(), QRect(0, 0, 1920, 1080)}) {
        // The second desktop ends at x 1919, just before this screen begins. The far corner must
        // still come out as (2943, 767) instead of being held to the old edge.
        EXPECT_EQ(XTestInjector::AbsoluteToRoot({65535, 65535}, screen, desktop),
                  screen.bottomRight());
        EXPECT_EQ(XTestInjector::AbsoluteToRoot({0, 0}, screen, desktop), screen.topLeft());
    }
}

TEST(PenScreen, ChosenByNameWithThePrimaryStandingIn) {
    int argc = 1;
    char name[] = "screen_tests";
    char* argv[] = {name, nullptr};
    // QGuiApplication keeps using argc and argv, so both must outlive it. An application that
    // already exists is used as it is and not deleted, as own is then null.
    QGuiApplication* own = qGuiApp ? nullptr : new QGuiApplication(argc, argv);
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);

    // An empty name asks for the primary screen and so is not missing; an unknown name gets the
    // primary too, but is reported.
    const struct {
        QString chosen;
        bool missing;
    } cases[] = {
        {QString(), false},
        {primary->name(), false},
        {QStringLiteral("HDMI-gone"), true},
    };
    for (const auto& c : cases) {
        pavix::SetPenScreenName(c.chosen);
        EXPECT_EQ(pavix::PenScreen(), primary) << c.chosen.toStdString();
        EXPECT_EQ(pavix::PenScreenMissing(), c.missing) << c.chosen.toStdString();
        EXPECT_EQ(pavix::PenScreenGeometry(), primary->geometry());
        EXPECT_EQ(pavix::PenWorkArea(), primary->availableGeometry());
    }
    EXPECT_TRUE(pavix::DesktopGeometry().contains(primary->geometry()));
    EXPECT_TRUE(pavix::ScreenNames().contains(primary->name()));
    pavix::SetPenScreenName(QString());
    delete own;
}

} // namespace

namespace {

TEST(WorkAreaFit, KeepInsideMovesTheLeastAndPinsOversizeFrames) {
    const QRect area(100, 30, 1280, 690); // below a panel, right of another screen
    const struct {
        QRect frame, expected;
    } cases[] = {
        {{200, 100, 650, 563}, {200, 100, 650, 563}},  // inside: stays
        {{900, 500, 650, 563}, {730, 157, 650, 563}},  // over the right and bottom edges
        {{-400, -50, 650, 563}, {100, 30, 650, 563}},  // over the left and top edges
        {{300, 200, 2000, 900}, {100, 30, 2000, 900}}, // larger: top-left on the area's
        {{300, 200, 400, 900}, {300, 30, 400, 900}},   // taller only: the top shows
    };
    for (const auto& c : cases)
        EXPECT_EQ(pavix::KeepInside(c.frame, area), c.expected)
            << c.frame.x() << "," << c.frame.y();
    EXPECT_EQ(pavix::KeepInside(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));
}

TEST(WorkAreaFit, FitScaleNeverEnlarges) {
    EXPECT_EQ(pavix::FitScale({650, 563}, {1280, 720}), 1.0);
    EXPECT_DOUBLE_EQ(pavix::FitScale({650, 563}, {960, 540}), 540.0 / 563);
    EXPECT_DOUBLE_EQ(pavix::FitScale({54, 738}, {27, 1000}), 0.5);
    EXPECT_EQ(pavix::FitScale({54, 738}, {}), 1.0);
}

} // namespace
