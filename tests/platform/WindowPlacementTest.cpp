/*
 * Reads window positions from text and takes them through a save and restore with real widgets.
 * The text holds flags, show command, left, top, right and bottom, and a parsed text overrides
 * only the fields it has numbers for. The round trip uses a profile in a temporary folder, which
 * must be set before anything is saved.
 */
#include "platform/WindowPlacement.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using pavix::WindowPlacement;

TEST(WindowPlacement, ParsesTokensOverTheDefaults) {
    struct Case {
        const char* text;
        unsigned flags, show;
        int left, top, right, bottom;
    } cases[] = {
        {"0,1,10,20,300,400", 0, 1, 10, 20, 300, 400},
        {"2,3,-5,-6", 2, 3, -5, -6, 850, 550},     // four numbers keep right and bottom
        {"0,1,\r\n7,,8\n9,10", 0, 1, 7, 8, 9, 10}, // any run of separators splits
        {"x,1,12abc,13", 0, 1, 12, 13, 850, 550},  // leading number of each token
        {"1,1,1,1,1,1,99,99", 1, 1, 1, 1, 1, 1},   // extra tokens ignored
    };
    for (const auto& c : cases) {
        WindowPlacement p;
        ASSERT_TRUE(pavix::ParseWindowPlacement(QString::fromLatin1(c.text), p)) << c.text;
        EXPECT_EQ(p.flags, c.flags) << c.text;
        EXPECT_EQ(p.showCmd, c.show) << c.text;
        EXPECT_EQ(p.left, c.left) << c.text;
        EXPECT_EQ(p.top, c.top) << c.text;
        EXPECT_EQ(p.right, c.right) << c.text;
        EXPECT_EQ(p.bottom, c.bottom) << c.text;
        EXPECT_EQ(p.minX, 0);
    }
    // A null text is refused, and the caller's values stay as they were.
    WindowPlacement untouched;
    untouched.left = 1;
    EXPECT_FALSE(pavix::ParseWindowPlacement(QString(), untouched));
    EXPECT_EQ(untouched.left, 1);
}

TEST(WindowPlacement, SavesAndRestoresThroughTheProfile) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Qt needs an application object before the first QWidget is made, so this one comes first and
    // outlives both windows.
    QApplication app(argc, argv);
    QTemporaryDir dir;
    pavix::SetProfilePathForTesting(dir.filePath(QStringLiteral("Pavix.ini")));

    QWidget window;
    window.setGeometry(30, 40, 200, 100);
    ASSERT_TRUE(pavix::SaveWindowPlacement(&window, QStringLiteral("MainWindow")));
    EXPECT_EQ(pavix::GetProfileString(QStringLiteral("Program"), QStringLiteral("MainWindow")),
              QStringLiteral("0,1,30,40,230,140"));
    EXPECT_FALSE(pavix::SaveWindowPlacement(nullptr, QStringLiteral("MainWindow")));

    QWidget other;
    EXPECT_FALSE(pavix::RestoreWindowPlacement(&other, QStringLiteral("Nothing")));
    ASSERT_TRUE(pavix::RestoreWindowPlacement(&other, QStringLiteral("MainWindow")));
    EXPECT_EQ(other.geometry(), QRect(30, 40, 200, 100));

    EXPECT_EQ(pavix::GetProfileInt(QStringLiteral("User"), QStringLiteral("OnTop"), 0), 0);
    EXPECT_EQ(pavix::GetProfileInt(QStringLiteral("User"), QStringLiteral("Transparency"), 255),
              255);
    // Replaces the temporary path before dir removes its folder at the end of the scope.
    pavix::SetProfilePathForTesting(QString());
}

} // namespace
