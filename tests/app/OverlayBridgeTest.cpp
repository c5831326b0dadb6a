// The program's overlay across a change of the pen screen's geometry: the
// same overlay moves and keeps the presenter's whiteboard and its pages.
#include "app/OverlayBridge.h"
#include "AppTestSupport.h"
#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/RecorderAdapter.h"
#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

namespace {

using namespace pavix;

TEST(OverlayBridge, AGeometryChangeMovesTheOverlayAndKeepsItsWork) {
    apptest::App();
    QTemporaryDir dir;
    CPavixApp app;
    app.LoadSettingsFrom(dir.filePath(QStringLiteral("config.ini")));
    CKLTrayMenu tray(app);
    RecorderAdapter recorder(tray, app);
    OverlayBridge bridge(tray, app, recorder);
    bridge.CreateOverlay();
    overlay::CDlgTeach* const dlg = bridge.Overlay();
    ASSERT_NE(dlg, nullptr);
    dlg->OnCommand(overlay::ID_WHITEBOARD);
    dlg->NextPage();
    ASSERT_EQ(dlg->Pages().Count(), 2);

    const QRect screen = PenWorkArea();
    const QRect smaller = screen.adjusted(0, 30, -100, 0); // a panel, a new size
    bridge.FollowWorkArea(smaller);
    ASSERT_EQ(bridge.Overlay(), dlg);
    EXPECT_EQ(dlg->WorkAreaRect(), smaller);
    EXPECT_EQ(dlg->Mode(), overlay::MODE_WHITEBOARD);
    EXPECT_EQ(dlg->Pages().Count(), 2);
    EXPECT_EQ(dlg->Canvas().size(), smaller.size() * dlg->Canvas().devicePixelRatio());

    // The pen screen's own signal brings it back to the screen's work area.
    emit PenScreenNotifier().changed();
    ASSERT_EQ(bridge.Overlay(), dlg);
    EXPECT_EQ(dlg->WorkAreaRect(), screen);
    EXPECT_EQ(dlg->Mode(), overlay::MODE_WHITEBOARD);
    EXPECT_EQ(dlg->Pages().Current(), 1);
    bridge.DestroyOverlay();
}

// "[Setting] InkSmoothing" reaches the overlay's ink: on unless it reads 0.
TEST(OverlayBridge, InkSmoothingFollowsTheSetting) {
    apptest::App();
    for (const auto& [text, on] : {std::pair{"", true}, std::pair{"InkSmoothing=1\n", true},
                                   std::pair{"InkSmoothing=0\n", false}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        apptest::WriteFile(path, QByteArray("[Setting]\n") + text);
        CPavixApp app;
        app.LoadSettingsFrom(path);
        CKLTrayMenu tray(app);
        RecorderAdapter recorder(tray, app);
        OverlayBridge bridge(tray, app, recorder);
        bridge.CreateOverlay();
        ASSERT_NE(bridge.Overlay(), nullptr);
        EXPECT_EQ(bridge.Overlay()->InkSmoothing(), on) << text;
        bridge.DestroyOverlay();
    }
}

} // namespace
