/*
 * Drives the tray controller through its public entry points (commands, window messages, remote
 * requests and the start and shutdown calls) with fakes standing in for the receiver, recorder,
 * transceiver, dialogs, overlay and pointers. The fakes append short strings to one shared log,
 * and message boxes are captured by a hook, so a test mostly compares the log with the sequence it
 * expects. Dialogs never open: their completion callbacks are stored, and the test calls them to
 * play the user's answer. Posted work needs a Flush before its effects can be seen, while direct
 * calls are checked at once. Tests clear the log between phases, so that a comparison covers just
 * the steps since the last clear.
 */
#include "AppTestSupport.h"
#include "app/CIniFile.h"
#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "platform/CommandIds.h"
#include "platform/MessageBox.h"
#include "platform/Screen.h"
#include "platform/StringTable.h"
#include "platform/WindowMessages.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pavix;

// One list for all the fakes, so that comparing it checks the order of calls across different
// links and not just within one. An extra or repeated call breaks the comparison too, because
// whole lists are compared.
std::vector<std::string> g_log;

// One captured message box. The style is kept as the raw number the controller passed, so a test
// can check the exact combination of buttons and icon.
struct BoxCall {
    QString text, caption;
    unsigned style;
};
std::vector<BoxCall> g_boxes;
// The button that RecordBox reports for boxes still to come. It is a global and outlives a
// fixture, so SetUp puts it back to IDOK; otherwise the IDCANCEL of the exit test would carry over
// into later tests.
int g_boxAnswer = IDOK;

// Takes the place of a real box through SetMessageBoxHook: it stores the call and returns the
// prepared answer at once, so no test blocks waiting for a click.
int RecordBox(const QString& text, const QString& caption, unsigned style) {
    g_boxes.push_back({text, caption, style});
    return g_boxAnswer;
}

struct FakeReceiver : IReceiverLink {
    // Chooses how the start goes on: 1 lets OnInit continue, 0 makes it return 0, and
    // kOpenMissingAskVersion makes it stop and open the version window.
    int openResult = 1;
    bool opened = true;
    void InstallUsbDriver(const QString&) override { g_log.push_back("usb-driver"); }
    int OpenReceiver() override {
        g_log.push_back("open");
        return openResult;
    }
    bool IsOpened() override { return opened; }
    int StartLink() override {
        g_log.push_back("start-link");
        return 1;
    }
    // Runs inside StopLink, after "stop-link" is logged. It lets a test slip requests in while the
    // controller is halfway through its shutdown, a moment that cannot be reached from outside the
    // call.
    std::function<void()> onStop;
    void StopLink() override {
        g_log.push_back("stop-link");
        if (onStop)
            onStop();
    }
    void SetChannelStaging(std::uint8_t ch) override {
        g_log.push_back("channel " + std::to_string(ch));
    }
    int BeginChannelChange() override {
        g_log.push_back("channel-change");
        return 1;
    }
    void OnTimer(unsigned id) override { g_log.push_back("timer " + std::to_string(id)); }
    void OnDeviceChange(std::uintptr_t, std::intptr_t) override { g_log.push_back("devchange"); }
};

// Start and stop flip the recording flag as well as logging, so the controller sees a consistent
// state when it stops and restarts a recording within one message.
struct FakeRecorder : IRecorderLink {
    bool recording = false;
    int Create() override {
        g_log.push_back("recorder-create");
        return 1;
    }
    void Destroy() override { g_log.push_back("recorder-delete"); }
    // Has to differ from the transceiver's 0xC100, because WindowProc tells the two apart by this
    // number: 0xC101 leads to the recorder restart and 0xC100 to HandleMessage.
    unsigned RegisteredMessage() override { return 0xC101; }
    bool IsRecording() override { return recording; }
    void StartRecording() override {
        g_log.push_back("rec-start");
        recording = true;
    }
    void StopRecording() override {
        g_log.push_back("rec-stop");
        recording = false;
    }
    bool canMirror = false;
    bool CanMirrorScreen() override { return canMirror; }
    void OpenSettings() override { g_log.push_back("rec-settings"); }
};

struct FakeTransceiver : ITransceiverLink {
    // Set to 0 to make the start fail one step later than a failing receiver does: the receiver is
    // open by then, but the link has not been started.
    int createResult = 1;
    int Create() override {
        g_log.push_back("trans-create");
        return createResult;
    }
    void Destroy() override { g_log.push_back("trans-delete"); }
    unsigned RegisteredMessage() override { return 0xC100; }
    // Logs the first argument alone and never follows the second, which is a pointer in disguise.
    // The test can therefore tell deliveries apart by size without the fake reading their
    // contents.
    void HandleMessage(std::uintptr_t w, std::intptr_t) override {
        g_log.push_back("client-message " + std::to_string(w));
    }
    void SendTrackEventToAllClient(std::uint32_t, int x, int y, int, int) override {
        g_log.push_back("track " + std::to_string(x) + "," + std::to_string(y));
    }
};

// Records what was opened and keeps the callbacks, so the test decides
// when and how each window ends.
struct FakeDialogs : IControllerDialogs {
    // Like the other callbacks here, it is empty until its dialog has been opened, and calling an
    // empty std::function throws. Open the dialog first, then call this to end it: true with a
    // calibration for OK, false for Cancel.
    std::function<void(bool, const PadCalibration&)> padDone;
    std::function<void(bool, const BoardCalibration&)> boardDone;
    std::function<void(bool, std::uint8_t)> channelDone;
    std::function<void()> splashDone;
    std::function<void(bool)> versionDone;
    // The channel the controller passed in when it opened the dialog, which is the value a user
    // would see preselected.
    std::uint8_t channelShown = 0;
    void OpenPadCalibration(std::function<void(bool, const PadCalibration&)> done) override {
        g_log.push_back("pad-dialog");
        padDone = std::move(done);
    }
    void OpenBoardCalibration(std::function<void(bool, const BoardCalibration&)> done) override {
        g_log.push_back("board-dialog");
        boardDone = std::move(done);
    }
    void OpenChannelSetting(std::uint8_t stored,
                            std::function<void(bool, std::uint8_t)> done) override {
        g_log.push_back("channel-dialog");
        channelShown = stored;
        channelDone = std::move(done);
    }
    void OpenAbout() override { g_log.push_back("about"); }
    // Kept off the log: the guide comes with every start that has no calibration.
    int welcomes = 0;
    // Tells which form of the guide was asked for: true for device type 6 and false for type 3 in
    // the guide test.
    bool welcomeFrame = false;
    std::function<void(bool, bool)> welcomeDone;
    void OpenWelcome(bool frame, std::function<void(bool, bool)> done) override {
        ++welcomes;
        welcomeFrame = frame;
        welcomeDone = std::move(done);
    }
    void OpenSplash(std::function<void()> done) override {
        g_log.push_back("splash");
        splashDone = std::move(done);
    }
    void OpenVersionWindow(std::function<void(bool)> done) override {
        g_log.push_back("version");
        versionDone = std::move(done);
    }
    void StartToolBar(const QRect&) override { g_log.push_back("toolbar"); }
    void ShowToolBar(bool show) override {
        g_log.push_back(show ? "toolbar-show" : "toolbar-hide");
    }
    void CloseAll() override { g_log.push_back("close-dialogs"); }
};

struct FakeOverlay : overlay::IOverlay {
    int IsInitialised() const override { return 1; }
    // Set by the test alone. Show and Hide log their calls but leave this as it is, so an overlay
    // marked active still reports itself active after a Hide.
    int active = 0;
    int IsActive() const override { return active; }
    void OnHotKeyCode(int) override {}
    void ToggleActive() override {}
    void ClearDrawing() override {}
    void ArmTaskSwitch(int) override {}
    void Show() override { g_log.push_back("overlay-show"); }
    void Hide() override { g_log.push_back("overlay-hide"); }
    // Joins title and text with a bar and drops the other two arguments. Tests rely on the
    // "message " prefix to count messages or to match the beginning of one.
    void ShowMessage(const QString& title, const QString& text, const QString&, int) override {
        g_log.push_back("message " + title.toStdString() + "|" + text.toStdString());
    }
    void OnOverlayLetter(QChar c, int) override {
        g_log.push_back(std::string("letter ") + c.toLatin1());
    }
    void OnOverlayCommand(int n) override { g_log.push_back("overlay-cmd " + std::to_string(n)); }
};

struct FakePointers : IPointerLink {
    // Logs the first X value only, so a test marks its calibration there: X[0] = 3 shows up as
    // "pad-cal 3".
    void SetPadCalibration(const PadCalibration& c) override {
        g_log.push_back("pad-cal " + std::to_string(c.X[0]));
    }
    void SetBoardCalibration(const BoardCalibration&) override { g_log.push_back("board-cal"); }
    // Writes the two switches as adjacent digits, left Ctrl first, so "switches 11" means that
    // both are on.
    void SetSwitches(bool leftCtrl, bool simulateRight) override {
        g_log.push_back("switches " + std::to_string(leftCtrl) + std::to_string(simulateRight));
    }
};

// The controller with the quit watched instead of ending the test's loop.
class TestTray : public CKLTrayMenu {
  public:
    using CKLTrayMenu::CKLTrayMenu;
    // A count rather than a flag, so that a test can tell a single quit from a repeated one: after
    // a finished shutdown, another Exit must leave it at 1.
    int quits = 0;

  protected:
    void PostQuitMessage(int) override { ++quits; }
};

// The controller is given plain pointers to the fakes, so they must outlive it. GoogleTest builds
// a new fixture for each test, which resets the fakes' fields by itself; the globals are not part
// of it and are cleared in SetUp.
class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        apptest::App();
        g_log.clear();
        g_boxes.clear();
        g_boxAnswer = IDOK;
        SetMessageBoxHook(&RecordBox);
        // The temporary directory is new for each test and holds no config.ini yet, so the tests
        // begin from default settings and a save never touches a real configuration.
        m_app.LoadSettingsFrom(m_dir.filePath(QStringLiteral("config.ini")));
        // Edition 10 shows no splash, so after OnInit a Flush leads straight to the tool bar.
        // Tests about the splash set their own edition.
        m_app.m_nEdition = 10;
        m_tray = std::make_unique<TestTray>(m_app);
        m_tray->SetReceiverLink(&m_receiver);
        m_tray->SetRecorderLink(&m_recorder);
        m_tray->SetTransceiverLink(&m_trans);
        m_tray->SetDialogs(&m_dialogs);
        m_tray->SetPointerLink(&m_pointers);
    }
    void TearDown() override {
        // Destroying the controller can run its shutdown steps, which call into the fakes, so it
        // goes while they still exist and before the box hook is taken away.
        m_tray.reset();
        SetMessageBoxHook(nullptr);
    }
    // Posted commands and answered boxes both arrive from the event loop.
    static void Flush() {
        // Several passes, because an event handled in one pass may post another that a later pass
        // has to deliver.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    CPavixApp m_app;
    FakeReceiver m_receiver;
    FakeRecorder m_recorder;
    FakeTransceiver m_trans;
    FakeDialogs m_dialogs;
    FakeOverlay m_overlay;
    FakePointers m_pointers;
    // Declared last on purpose of lifetime: members are destroyed in reverse order, so even
    // without TearDown the controller would go before the settings and the fakes it points to.
    std::unique_ptr<TestTray> m_tray;
};

using Log = std::vector<std::string>;

// Only a pad calibration is stored, so one "pad-cal 3" is expected and no "board-cal". Switches
// and calibration reach the pointers before the receiver is opened, and the link starts last, once
// recorder and transceiver exist. The channel set to 9 produces no line, as the start stages no
// channel.
TEST_F(ControllerTest, InitRunsTheStepsInOrderAndPostsTheToolBar) {
    const std::int32_t x[4] = {3, 0, 0, 0}, y[4] = {};
    m_app.SavePadCalibration(0x11, x, y);
    m_app.m_byChannel = 9;
    ASSERT_EQ(m_tray->OnInit(), 1);
    // Compared before any Flush, which proves that the tool bar is not started from inside OnInit.
    EXPECT_EQ(g_log, (Log{"switches 11", "pad-cal 3", "usb-driver", "open", "recorder-create",
                          "trans-create", "start-link"}));
    Flush();
    EXPECT_EQ(g_log.back(), "toolbar"); // posted ID_RUN_TOOLBAR
}

TEST_F(ControllerTest, TheGuideShowsWithoutCalibrationUntilDontShowAgain) {
    // One start each: a new controller over the same config.ini.
    const auto start = [&](std::uint8_t devType) {
        CPavixApp app;
        app.LoadSettingsFrom(m_dir.filePath(QStringLiteral("config.ini")));
        app.m_nEdition = 10;
        // Assigned after the settings are loaded, so that nothing read from config.ini can replace
        // the device type under test.
        app.m_byDevType = devType;
        TestTray tray(app);
        tray.SetReceiverLink(&m_receiver);
        tray.SetRecorderLink(&m_recorder);
        tray.SetTransceiverLink(&m_trans);
        tray.SetDialogs(&m_dialogs);
        tray.SetPointerLink(&m_pointers);
        // Dropped because the callback kept from the previous start belongs to a controller that
        // no longer exists. Without this, a start that shows no guide would leave the stale one in
        // place.
        m_dialogs.welcomeDone = nullptr;
        const int before = m_dialogs.welcomes;
        EXPECT_EQ(tray.OnInit(), 1);
        Flush();
        const bool shown = m_dialogs.welcomes > before;
        // The first argument says not to show the guide again, the second asks for a calibration.
        // Type 3 therefore passes false and leaves the guide on, type 6 passes true, and the two
        // starts after that expect no guide whatever the device type.
        if (shown && m_dialogs.welcomeDone)
            m_dialogs.welcomeDone(devType == 6, false); // ticked only for the frame
        return shown;
    };
    EXPECT_TRUE(start(3));
    EXPECT_FALSE(m_dialogs.welcomeFrame); // a pad: Screen Calibration
    EXPECT_TRUE(start(6));                // not ticked before: shown again
    EXPECT_TRUE(m_dialogs.welcomeFrame);
    EXPECT_FALSE(start(6)); // "Don't show again" was kept in config.ini
    EXPECT_FALSE(start(3));
}

TEST_F(ControllerTest, TheGuidesCalibrateButtonOpensTheDevicesCalibration) {
    const struct {
        std::uint8_t devType;
        const char* dialog;
    } cases[] = {{3, "pad-dialog"}, {5, "board-dialog"}};
    for (const auto& c : cases) {
        m_app.m_byDevType = c.devType;
        TestTray tray(m_app);
        tray.SetReceiverLink(&m_receiver);
        tray.SetRecorderLink(&m_recorder);
        tray.SetTransceiverLink(&m_trans);
        tray.SetDialogs(&m_dialogs);
        tray.SetPointerLink(&m_pointers);
        ASSERT_EQ(tray.OnInit(), 1);
        Flush();
        ASSERT_TRUE(m_dialogs.welcomeDone);
        // The calibration command checks this flag first. With it at 0 the guide's button would
        // end in the "no receiver" box instead of a dialog.
        tray.Flags().connected = 1;
        g_log.clear();
        // Not ticked, but calibration requested. The dialog's line is searched for in the log
        // rather than compared as a whole, and it must be there without a Flush.
        m_dialogs.welcomeDone(false, true);
        tray.Flags().busy = 0; // the dialog is not answered here
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), c.dialog), g_log.end()) << c.dialog;
    }
}

TEST_F(ControllerTest, NoGuideOnceACalibrationIsStored) {
    const std::int32_t x[4] = {3, 0, 0, 0}, y[4] = {};
    m_app.SavePadCalibration(0x11, x, y);
    ASSERT_EQ(m_tray->OnInit(), 1);
    Flush();
    EXPECT_EQ(m_dialogs.welcomes, 0);
}

// Editions 10 and 7 get no splash even with HideFlash at 0, while 6 and 0 do. The last two rows
// differ in HideFlash alone: edition 0 with 1 skips the splash, and with 0 shows it.
TEST_F(ControllerTest, SplashFollowsEditionAndHideFlash) {
    const struct {
        int edition;
        int hideFlash;
        bool splash;
    } cases[] = {{10, 0, false}, {7, 0, false}, {6, 0, true}, {0, 1, false}, {0, 0, true}};
    for (const auto& c : cases) {
        g_log.clear();
        TestTray tray(m_app);
        // Dialogs are the only link given. OnInit still returns 1, so a controller without
        // receiver, recorder, transceiver or pointers is a valid one.
        tray.SetDialogs(&m_dialogs);
        // Changed after the controller was built, so the decision has to be made from the values
        // current at OnInit, not from those seen by the constructor.
        m_app.m_nEdition = c.edition;
        m_app.m_bHideFlash = c.hideFlash;
        ASSERT_EQ(tray.OnInit(), 1);
        Flush();
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "splash"), c.splash ? 1 : 0)
            << "edition " << c.edition << " hide " << c.hideFlash;
        // The tool bar waits for the splash to be clicked away.
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "toolbar"), c.splash ? 0 : 1);
        if (c.splash) {
            m_dialogs.splashDone();
            Flush();
            EXPECT_EQ(g_log.back(), "toolbar");
        }
    }
}

TEST_F(ControllerTest, MissingReceiverWaitsForTheVersionWindow) {
    m_receiver.openResult = kOpenMissingAskVersion;
    // Returns 1 although the start is unfinished: a pending start is not a failure. StartPending
    // is what tells the two apart until the version window has been answered.
    ASSERT_EQ(m_tray->OnInit(), 1);
    EXPECT_TRUE(m_tray->StartPending());
    EXPECT_EQ(g_log.back(), "version"); // nothing after it yet
    m_dialogs.versionDone(true);        // OK: the start goes on without the receiver
    EXPECT_FALSE(m_tray->StartPending());
    // Counted without a Flush: the rest of the start runs inside the callback itself.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "start-link"), 1);

    TestTray cancelled(m_app);
    cancelled.SetReceiverLink(&m_receiver);
    cancelled.SetDialogs(&m_dialogs);
    ASSERT_EQ(cancelled.OnInit(), 1);
    // Opening the second version window replaced the stored callback, so this one ends the second
    // controller and leaves the fixture's own alone.
    m_dialogs.versionDone(false); // Cancel ends the program
    EXPECT_TRUE(cancelled.ShutdownDone());
    EXPECT_EQ(cancelled.quits, 1);
}

TEST_F(ControllerTest, InitFailsWhenTheReceiverOrTransceiverFails) {
    m_receiver.openResult = 0;
    EXPECT_EQ(m_tray->OnInit(), 0);
    // The recorder comes after the receiver in the start, so a failed open must leave it
    // uncreated.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "recorder-create"), 0);
    EXPECT_TRUE(
        m_tray->StartFailure().contains(LoadString(IDS_DEVICE_NOT_CONNECTED))); // said, not silent
    g_log.clear();
    m_tray->OnCommand(ID_SHOW_OVERLAY); // a failed start takes no commands
    EXPECT_TRUE(g_log.empty());
    const RemoteAnswer refused =
        m_tray->OnRemoteRequest({RemoteRequest::Command, static_cast<int>(ID_LEFT_CTRL)});
    EXPECT_FALSE(refused.taken); // and says so to other programs
    EXPECT_TRUE(refused.why.contains(QStringLiteral("did not start"))) << refused.why.toStdString();
    // The switch is on by default, as "switches 11" in the start test shows, so a value of 1 here
    // means that the refused request did not toggle it.
    EXPECT_EQ(m_app.m_bLeftCtrl.load(), 1);
    // Stopped to tell the user: the icon is no longer looked for (nor its
    // absence said while we end).
    EXPECT_TRUE(m_tray->LookingForTray()); // offscreen has no notification area
    m_tray->StopComponents();
    EXPECT_FALSE(m_tray->LookingForTray());

    g_log.clear();
    // The receiver works again, so the failure that follows can come from the transceiver alone.
    m_receiver.openResult = 1;
    m_trans.createResult = 0;
    TestTray tray(m_app);
    tray.SetReceiverLink(&m_receiver);
    tray.SetTransceiverLink(&m_trans);
    EXPECT_EQ(tray.OnInit(), 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "start-link"), 0);
}

TEST_F(ControllerTest, ExitAsksAndCancelKeepsRunning) {
    ASSERT_EQ(m_tray->OnInit(), 1);
    Flush();
    g_log.clear();
    g_boxAnswer = IDCANCEL;
    m_tray->OnCommand(ID_APP_EXIT);
    Flush();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, LoadString(IDS_EXIT_QUESTION));
    EXPECT_EQ(g_boxes[0].caption, LoadString(IDS_APP_TITLE));
    EXPECT_EQ(g_boxes[0].style, 0x40031u);
    EXPECT_FALSE(m_tray->ShutdownDone());
    EXPECT_EQ(m_tray->quits, 0);

    g_boxAnswer = IDOK;
    m_tray->OnCommand(ID_APP_EXIT);
    Flush();
    EXPECT_TRUE(m_tray->ShutdownDone());
    EXPECT_TRUE(m_tray->IsRemoved());
    EXPECT_TRUE(m_tray->IsWindowDestroyed());
    EXPECT_EQ(m_tray->quits, 1);
    // The log was cleared before the first Exit, so this also shows that the cancelled one ran no
    // shutdown step. The dialogs close first, then the link stops, and the recorder and
    // transceiver go after that.
    EXPECT_EQ(g_log, (Log{"close-dialogs", "stop-link", "recorder-delete", "trans-delete"}));

    // A second Exit, a command or a signal after the shutdown does nothing.
    g_log.clear();
    g_boxes.clear();
    m_tray->OnCommand(ID_APP_EXIT);
    m_tray->OnCommand(ID_SHOW_OVERLAY);
    m_tray->CloseWithoutQuery();
    Flush();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(m_tray->quits, 1);
}

TEST_F(ControllerTest, RequestsDuringTheShutdownWaitDoNotRun) {
    ASSERT_EQ(m_tray->OnInit(), 1);
    Flush();
    m_tray->SetOverlay(&m_overlay);
    // While the reading thread is being stopped, another Exit, the overlay
    // command and a letter arrive; none may run then or afterwards.
    m_receiver.onStop = [&] {
        // Two of the requests are posted and the letter is a direct call, so both ways in are
        // covered. The Flush after the shutdown gives the posted ones their chance to run; a
        // leftover Exit would show up as a box, the others as extra log lines.
        m_tray->PostCommand(ID_APP_EXIT);
        m_tray->PostCommand(ID_SHOW_OVERLAY);
        m_tray->OnOverlayLetter('W');
    };
    g_log.clear();
    m_tray->CloseWithoutQuery();
    Flush();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(g_log, (Log{"close-dialogs", "stop-link", "recorder-delete", "trans-delete"}));
}

TEST_F(ControllerTest, SessionEndQueries) {
    // Returning 1 agrees to the end of the session, and both queries do so. They differ in the
    // last argument: with 1 the program keeps running, with 0 it also asks to quit.
    EXPECT_EQ(m_tray->WindowProc(WM_QUERYENDSESSION, 0, 1), 1); // log-off
    EXPECT_EQ(m_tray->quits, 0);
    EXPECT_EQ(m_tray->WindowProc(WM_QUERYENDSESSION, 0, 0), 1); // shutdown
    EXPECT_EQ(m_tray->quits, 1);
    ASSERT_EQ(m_tray->OnInit(), 1);
    g_log.clear();
    m_tray.reset(); // destroying the controller still runs the shutdown steps
    EXPECT_EQ(g_log, (Log{"close-dialogs", "stop-link", "recorder-delete", "trans-delete"}));
}

TEST_F(ControllerTest, CloseWithoutQueryAsksNothing) {
    ASSERT_EQ(m_tray->OnInit(), 1);
    m_tray->CloseWithoutQuery();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(m_tray->ShutdownDone());
    EXPECT_EQ(m_tray->quits, 1);
}

TEST_F(ControllerTest, CalibrationNeedsTheReceiverAndIsNotReentered) {
    m_tray->OnCommand(ID_SCREEN_CALIBRATION);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, LoadString(IDS_NO_RECEIVER_TO_CALIBRATE));
    EXPECT_EQ(g_boxes[0].style, MB_ICONEXCLAMATION);
    EXPECT_TRUE(g_log.empty()); // no dialog

    m_tray->Flags().connected = 1;
    m_tray->OnCommand(ID_SCREEN_CALIBRATION);
    // Busy covers both kinds of calibration: while the pad's dialog is open, a request for the pad
    // or for the board is dropped without a box or a log line, so the log still holds a single
    // entry.
    EXPECT_EQ(m_tray->Flags().busy.load(), 1); // pen positions go to the dialog
    m_tray->OnCommand(ID_SCREEN_CALIBRATION);  // a second request while it is open
    m_tray->OnCommand(ID_BOARD_CALIBRATION);
    EXPECT_EQ(g_log, (Log{"pad-dialog"}));

    PadCalibration cal;
    cal.deviceId = 0x77;
    cal.X[0] = -5;
    m_dialogs.padDone(true, cal);
    EXPECT_EQ(g_log, (Log{"pad-dialog", "pad-cal -5"})); // installed at once
    EXPECT_EQ(m_tray->Flags().busy.load(), 0);
    EXPECT_EQ(m_app.m_cal.pad.deviceId, 0x77u);
    // A second settings object reads the file back, which checks what was written to disk and not
    // just the values in memory.
    CPavixApp reread;
    reread.LoadSettingsFrom(m_app.ConfigPath());
    EXPECT_EQ(reread.m_cal.bTouchPadConfiged, 1);
    EXPECT_EQ(reread.m_cal.pad.X[0], -5);
    EXPECT_EQ(g_boxes.size(), 1u);

    // Cancel saves nothing and clears the busy flag; so does the board's.
    g_log.clear();
    m_tray->OnCommand(ID_BOARD_CALIBRATION);
    BoardCalibration board;
    board.deviceId = 0x99;
    m_dialogs.boardDone(false, board);
    // No "board-cal" line: a cancelled calibration is not handed to the pointers, even though the
    // callback did receive one.
    EXPECT_EQ(g_log, (Log{"board-dialog"}));
    EXPECT_EQ(m_tray->Flags().busy.load(), 0);
    EXPECT_EQ(m_app.m_cal.bTouchBoardConfiged, 0);
}

TEST_F(ControllerTest, ACalibrationSaysWhereItWasSavedOrWhyNot) {
    m_tray->SetOverlay(&m_overlay);
    m_tray->Flags().connected = 1;
    const std::string title = LoadString(IDS_MESSAGE_TITLE).toStdString();
    const QString path = QFileInfo(m_app.ConfigPath()).absoluteFilePath();

    m_tray->OnCommand(ID_SCREEN_CALIBRATION);
    m_dialogs.padDone(true, PadCalibration{});
    EXPECT_EQ(g_log.back(), "message " + title + "|calibration saved to " + path.toStdString());

    // A config.ini that cannot be written: the message says so, and why.
    const QString unwritable = m_dir.filePath(QStringLiteral("gone/config.ini"));
    // The folder "gone" is never created, so the file cannot be opened for writing. Loading from
    // this path also makes it the one that the next save uses.
    m_app.LoadSettingsFrom(unwritable);
    m_tray->OnCommand(ID_BOARD_CALIBRATION);
    m_dialogs.boardDone(true, BoardCalibration{});
    const std::string failed =
        "message " + title + "|calibration not saved to " + unwritable.toStdString() + ": ";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The reason after the colon comes from the failure itself, and the next line merely
    // requires that there is one.
    EXPECT_EQ(g_log.back().rfind(failed, 0), 0u) << g_log.back();
    EXPECT_GT(g_log.back().size(), failed.size()) << "the reason follows";

    // A cancelled calibration says nothing.
    g_log.clear();
    m_tray->OnCommand(ID_SCREEN_CALIBRATION);
    m_dialogs.padDone(false, PadCalibration{});
    EXPECT_EQ(g_log, (Log{"pad-dialog"}));
}

TEST_F(ControllerTest, ChannelChangeNeedsAnOpenIdleReceiverAndTheOverlay) {
    m_receiver.opened = false;
    m_tray->OnCommand(ID_CHANNEL);
    EXPECT_TRUE(g_log.empty());

    m_receiver.opened = true;
    m_tray->OnCommand(ID_CHANNEL); // no overlay: saved, nothing sent, busy cleared
    // No channel was stored, so the dialog is offered the default, 6.
    EXPECT_EQ(m_dialogs.channelShown, 6);
    m_dialogs.channelDone(true, 23);
    EXPECT_EQ(g_log, (Log{"channel-dialog", "channel 23"}));
    EXPECT_EQ(m_tray->Flags().busy.load(), 0);
    EXPECT_EQ(m_app.m_byChannel.load(), 23);
    EXPECT_TRUE(apptest::ReadFile(m_app.ConfigPath()).contains("Channel1=23"));

    g_log.clear();
    m_tray->SetOverlay(&m_overlay);
    m_tray->OnCommand(ID_CHANNEL);
    EXPECT_EQ(m_tray->Flags().busy.load(), 1);
    m_tray->OnCommand(ID_CHANNEL); // still busy
    m_dialogs.channelDone(true, 9);
    // The channel is staged before the change begins, and the message goes up in between. Without
    // an overlay, as above, the chain ends after "channel 23" and busy is cleared at once; here
    // the change is under way, so busy stays set.
    EXPECT_EQ(g_log, (Log{"channel-dialog", "channel 9",
                          "message " + LoadString(IDS_MESSAGE_TITLE).toStdString() + "|" +
                              LoadString(IDS_CHANNEL_SETTING).toStdString(),
                          "channel-change"}));
    EXPECT_EQ(m_tray->Flags().busy.load(), 1); // until the answer or the time-out

    g_log.clear();
    m_tray->OnCommand(ID_CHANNEL); // still busy
    EXPECT_TRUE(g_log.empty());

    // Stands in for the receiver's answer or the time-out, neither of which happens here.
    m_tray->Flags().busy = 0;
    m_tray->OnCommand(ID_CHANNEL);
    m_dialogs.channelDone(false, 0); // Cancel changes nothing
    EXPECT_EQ(m_app.m_byChannel.load(), 9);
    EXPECT_EQ(m_tray->Flags().busy.load(), 0);
}

TEST_F(ControllerTest, TogglesAreWrittenToConfig) {
    const struct {
        unsigned id;
        const char* key;
        std::atomic<int>* flag;
    } cases[] = {{ID_HIDE_FLASH, "HideFlash", &m_app.m_bHideFlash},
                 {ID_HIDE_TOOL, "HideTool", &m_app.m_bHideTool},
                 {ID_LEFT_CTRL, "LeftCtrl", &m_app.m_bLeftCtrl},
                 {ID_SIMULATE_RIGHT, "SimulateRight", &m_app.m_bSimulateRight}};
    for (const auto& c : cases) {
        // The expected value is derived from the current one, so the defaults need not be known:
        // LeftCtrl starts at 1, so the file must then contain "LeftCtrl=0".
        const int before = c.flag->load();
        m_tray->OnCommand(c.id);
        EXPECT_EQ(c.flag->load(), !before) << c.key;
        CPavixApp reread;
        reread.LoadSettingsFrom(m_app.ConfigPath());
        const QString text = QString::fromLatin1(apptest::ReadFile(m_app.ConfigPath()));
        EXPECT_TRUE(text.contains(QStringLiteral("%1=%2").arg(QLatin1String(c.key)).arg(!before)))
            << text.toStdString();
    }
    m_tray->SetOverlay(&m_overlay);
    m_overlay.active = 1;
    g_log.clear();
    m_tray->OnCommand(ID_HIDE_TOOL); // HideTool back to 0: show both
    m_tray->OnCommand(ID_HIDE_TOOL); // and 1 again: hide both
    EXPECT_EQ(g_log, (Log{"overlay-show", "toolbar-show", "overlay-hide", "toolbar-hide"}));
}

// Switching HideTool off brings back what it hid: an overlay that was off
// stays off (showing it would start a session on a fresh snapshot).
TEST_F(ControllerTest, HideToolOffShowsOnlyAnOverlayThatWasOn) {
    m_tray->SetOverlay(&m_overlay);
    // HideTool is toggled twice in each round and ends where it began, so both rounds start from 0
    // and differ in the overlay's state alone. Hiding calls the overlay in either case; showing
    // does so just for the active one.
    for (const int active : {0, 1}) {
        m_overlay.active = active;
        g_log.clear();
        m_tray->OnCommand(ID_HIDE_TOOL);
        m_tray->OnCommand(ID_HIDE_TOOL);
        const Log shown{"overlay-hide", "toolbar-hide", "overlay-show", "toolbar-show"};
        const Log kept{"overlay-hide", "toolbar-hide", "toolbar-show"};
        EXPECT_EQ(g_log, active ? shown : kept) << "active " << active;
    }
}

TEST_F(ControllerTest, RoutesRegisteredAndWindowMessages) {
    ASSERT_EQ(m_tray->OnInit(), 1);
    g_log.clear();
    // The size argument counts bytes: four 16-bit words make 8 and two make 4. The third delivery
    // begins with a word the other two do not use, and it must be passed on all the same.
    const std::uint16_t reg[4] = {0x8000, 1, 2, 3}, unreg[2] = {0xFFFF, 0}, other[2] = {0x1234, 0};
    EXPECT_EQ(m_tray->WindowProc(0xC100, 8, reinterpret_cast<std::intptr_t>(reg)), 1);
    EXPECT_EQ(m_tray->WindowProc(0xC100, 4, reinterpret_cast<std::intptr_t>(unreg)), 1);
    EXPECT_EQ(m_tray->WindowProc(0xC100, 4, reinterpret_cast<std::intptr_t>(other)), 1);
    m_recorder.recording = true;
    m_tray->WindowProc(0xC101, 2, 0); // recoverable failure: restart
    m_tray->WindowProc(0xC101, 1, 0); // anything else: nothing
    m_tray->WindowProc(WM_TIMER, 3, 0);
    m_tray->WindowProc(WM_DEVICECHANGE, 0x8000, 0);
    // The transceiver itself checks each delivery is its own before reading it.
    EXPECT_EQ(g_log, (Log{"client-message 8", "client-message 4", "client-message 4", "rec-stop",
                          "rec-start", "timer 3", "devchange"}));

    int width = 0, height = 0;
    m_tray->AddDisplayChangeHandler([&](int w, int h) {
        width = w;
        height = h;
    });
    // The new size is packed into the last argument, height in the upper 16 bits and width in the
    // lower: (768 << 16) | 1024 must reach the handler as 1024 by 768.
    EXPECT_EQ(m_tray->WindowProc(WM_DISPLAYCHANGE, 32, (768 << 16) | 1024), 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST_F(ControllerTest, TrayClicksOpenThePopupOrRunTheDefault) {
    m_tray->WindowProc(kTrayCallbackMessage, 182, WM_RBUTTONUP);
    QMenu* menu = m_tray->Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Screen Calibration"));
    EXPECT_TRUE(menu->defaultAction()->font().bold());
    EXPECT_FALSE(menu->actions().at(1)->font().bold());
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Touch Board Calibration"));
    EXPECT_EQ(menu->actions().at(1)->data().toUInt(), unsigned{ID_BOARD_CALIBRATION});
    // WindowProc has already returned while the menu is still showing, so the popup does not block
    // the caller.
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    m_tray->WindowProc(kTrayCallbackMessage, 182, WM_LBUTTONDBLCLK);
    ASSERT_EQ(g_boxes.size(), 1u); // screen calibration, receiver not connected
    EXPECT_EQ(g_boxes[0].text, LoadString(IDS_NO_RECEIVER_TO_CALIBRATE));
}

TEST_F(ControllerTest, OverlayRequestsGoToTheOverlayOnceItExists) {
    m_tray->OnOverlayLetter('A'); // no overlay yet: nothing
    m_tray->SetOverlay(&m_overlay);
    m_tray->OnOverlayLetter('B');
    m_tray->OnOverlayCommand(3);
    m_tray->OnCommand(ID_SHOW_OVERLAY); // exists but hidden: show it
    // The list starts with "letter B": a letter sent before the overlay existed is dropped, not
    // kept for later.
    EXPECT_EQ(g_log, (Log{"letter B", "overlay-cmd 3", "overlay-show"}));
}

// Other programs' requests run at once and say whether they were taken.
TEST_F(ControllerTest, RemoteRequestsRunBeforeTheirAnswer) {
    const struct {
        RemoteRequest request;
        bool overlay;
        bool taken;
        const char* why; // part of the reason when refused
        Log log;
    } cases[] = {
        {{RemoteRequest::Command, int(ID_SHOW_OVERLAY)}, true, true, "", {"overlay-show"}},
        {{RemoteRequest::Command, 12345}, true, false, "no command 12345", {}},
        {{RemoteRequest::OverlayLetter, 'W'}, false, false, "overlay is not there", {}},
        {{RemoteRequest::OverlayLetter, 'W'}, true, true, "", {"letter W"}},
        {{RemoteRequest::OverlayCommand, 13}, true, true, "", {"overlay-cmd 13"}},
        {{RemoteRequest::OverlayCommand, 14}, true, true, "", {"overlay-cmd 14"}},
        {{RemoteRequest::OverlayCommand, 22}, true, false, "no command 22", {}},
        {{RemoteRequest::OverlayCommand, 0}, true, false, "no command 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_tray->SetOverlay(c.overlay ? &m_overlay : nullptr);
        g_log.clear();
        const RemoteAnswer answer = m_tray->OnRemoteRequest(c.request);
        EXPECT_EQ(answer.taken, c.taken);
        EXPECT_TRUE(answer.why.contains(QLatin1String(c.why))) << answer.why.toStdString();
        // Compared straight after the call with no Flush, so an accepted request has done its work
        // before the answer is returned. A refused one must have left no trace in the log.
        EXPECT_EQ(g_log, c.log);
    }
    // A switch is written by the time the answer goes back.
    EXPECT_TRUE(m_tray->OnRemoteRequest({RemoteRequest::Command, int(ID_LEFT_CTRL)}).taken);
    EXPECT_EQ(m_app.m_bLeftCtrl.load(), 0);
    m_tray->OnShutdown();
    EXPECT_FALSE(m_tray->OnRemoteRequest({RemoteRequest::Command, int(ID_LEFT_CTRL)}).taken);
    // Still 0: had the request after the shutdown run as well, the switch would have gone back to
    // 1.
    EXPECT_EQ(m_app.m_bLeftCtrl.load(), 0);
}

TEST_F(ControllerTest, TheToolBarStartCreatesTheOverlayFirstAndOnlyOnce) {
    int made = 0;
    m_tray->SetOverlayFactory([&] {
        ++made;
        g_log.push_back("overlay-made");
        m_tray->SetOverlay(&m_overlay);
    });
    m_tray->OnCommand(ID_RUN_TOOLBAR);
    m_tray->OnCommand(ID_RUN_TOOLBAR);
    EXPECT_EQ(made, 1);
    // One "toolbar" for two commands: the second neither builds another overlay nor starts the
    // tool bar again. The overlay comes first because the tool bar's start relies on the factory
    // having installed it.
    EXPECT_EQ(g_log, (Log{"overlay-made", "toolbar"}));

    // ID_SHOW_OVERLAY before the tool bar makes the overlay itself and brings it up.
    m_tray->SetOverlay(nullptr);
    TestTray early(m_app);
    early.SetOverlayFactory([&] {
        ++made;
        early.SetOverlay(&m_overlay);
    });
    g_log.clear();
    early.OnCommand(ID_SHOW_OVERLAY);
    EXPECT_EQ(made, 2);
    // No "toolbar" line: asking for the overlay early creates and shows it without starting the
    // tool bar.
    EXPECT_EQ(g_log, (Log{"overlay-show"}));
}

TEST_F(ControllerTest, HelpSaysWhenTheManualOrItsViewerIsMissing) {
    const QString manual = m_dir.filePath(QStringLiteral("HB4 Manual.pdf"));
    bool viewerWorks = true;
    QStringList opened;
    // Replaces the desktop's viewer: it records the path and reports whether opening worked. The
    // three calls below cover a missing file, a file that opens, and a file that no viewer takes.
    m_tray->SetManualOpener([&](const QString& path) {
        opened << path;
        return viewerWorks;
    });
    m_tray->OpenManual(manual); // not there: no viewer is asked
    Flush();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(g_boxes[0].text.contains(QStringLiteral("file was not found")));

    apptest::WriteFile(manual, "%PDF-1.4\n");
    m_tray->OpenManual(manual);
    Flush();
    EXPECT_EQ(opened, QStringList{manual});
    EXPECT_EQ(g_boxes.size(), 1u); // opened: nothing to say

    viewerWorks = false;
    m_tray->OpenManual(manual);
    Flush();
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_TRUE(g_boxes[1].text.contains(QStringLiteral("no application associated")));
}

TEST_F(ControllerTest, AboutAndRecordingSettingsOpenTheirWindows) {
    m_tray->OnCommand(ID_APP_ABOUT);
    // SetUp has already handed over the recorder link, but OnInit has not created the recorder,
    // and until then the command is ignored.
    m_tray->OnCommand(ID_RECORDING_SETTINGS); // no recorder yet: nothing
    EXPECT_EQ(g_log, (Log{"about"}));
    ASSERT_EQ(m_tray->OnInit(), 1);
    g_log.clear();
    m_tray->OnCommand(ID_RECORDING_SETTINGS);
    EXPECT_EQ(g_log, (Log{"rec-settings"}));
    QMenu* menu = m_tray->Menu();
    ASSERT_NE(menu, nullptr);
    bool listed = false;
    for (QAction* action : menu->actions())
        listed = listed || (action->data().toUInt() == 32890u &&
                            action->text() == QStringLiteral("Recording Settings ..."));
    EXPECT_TRUE(listed);
}

TEST_F(ControllerTest, MissingCompanionShowsString133) {
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()).constData(), 1);
    m_tray->OnCommand(ID_RUN_COMPANION);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, LoadString(IDS_PROGRAM_MISSING));
}

TEST_F(ControllerTest, PenOnScreenListsTheScreensAndSavesTheChoice) {
    QMenu* screens = m_tray->Menu()->findChild<QMenu*>(QStringLiteral("PenScreenMenu"));
    ASSERT_NE(screens, nullptr);
    EXPECT_EQ(screens->title(), QStringLiteral("Pen on Screen"));
    const QString primary = QGuiApplication::primaryScreen()->name();
    ASSERT_EQ(screens->actions().size(), QGuiApplication::screens().size());
    QAction* item = screens->actions().at(0);
    EXPECT_EQ(item->text(), primary);
    EXPECT_TRUE(item->isChecked()); // nothing chosen: the primary is current
    // Menu items carry their command in data(), and the first screen's item uses the first number
    // of the range, so the position in the list can be recovered from the command.
    ASSERT_EQ(item->data().toUInt(), ID_PEN_SCREEN_FIRST);

    m_tray->OnCommand(item->data().toUInt());
    EXPECT_EQ(m_app.m_strPenScreen, primary);
    EXPECT_EQ(pavix::CIniFile(m_app.ConfigPath())
                  .GetString(QStringLiteral("Setting"), QStringLiteral("PenScreen"), QString()),
              primary);
    // A command past the listed screens chooses nothing.
    m_tray->OnCommand(ID_PEN_SCREEN_FIRST + 40);
    EXPECT_EQ(m_app.m_strPenScreen, primary);
    // The look-up name is set through a free function and outlives the fixture, so it is cleared
    // to keep this test's choice out of later ones.
    pavix::SetPenScreenName(QString());
}

TEST_F(ControllerTest, AMissingPenScreenIsSaidOnceAndItsReturnIsQuiet) {
    m_app.SetPenScreen(QStringLiteral("HDMI-gone"));
    m_tray = std::make_unique<TestTray>(m_app);
    m_tray->SetDialogs(&m_dialogs);
    m_tray->SetOverlayFactory([&] { m_tray->SetOverlay(&m_overlay); });
    // Cleared after the controller was replaced, so anything the old one logged while being
    // destroyed is not counted.
    g_log.clear();
    m_tray->OnCommand(ID_RUN_TOOLBAR); // the tool bar's start: the overlay can speak now
    const auto messages = [] {
        return std::count_if(g_log.begin(), g_log.end(),
                             [](const std::string& s) { return s.rfind("message ", 0) == 0; });
    };
    ASSERT_EQ(messages(), 1);
    EXPECT_NE(std::find_if(g_log.begin(), g_log.end(),
                           [](const std::string& s) {
                               return s.rfind("message ", 0) == 0 &&
                                      s.find("HDMI-gone") != std::string::npos;
                           }),
              g_log.end());
    // A loss is reported once, not at each check. The count goes 1 after the start, 1 here, 1
    // after the screen's return, and 2 after the second loss.
    m_tray->CheckPenScreen(); // still gone: nothing more
    EXPECT_EQ(messages(), 1);

    // It comes back (as far as the look-up goes), quietly; a second loss is said again.
    pavix::SetPenScreenName(QGuiApplication::primaryScreen()->name());
    m_tray->CheckPenScreen();
    EXPECT_EQ(messages(), 1);
    EXPECT_EQ(g_log.back(), "toolbar"); // placed again on its screen
    pavix::SetPenScreenName(QStringLiteral("HDMI-gone"));
    m_tray->CheckPenScreen();
    EXPECT_EQ(messages(), 2);
    // The choice itself is kept through the loss.
    EXPECT_EQ(m_app.m_strPenScreen, QStringLiteral("HDMI-gone"));
    pavix::SetPenScreenName(QString());
}

} // namespace
