// A recording whose screen the desktop must first let us share: while it
// waits, the message window says what is asked; the answer ends the note,
// and giving up from Pavix withdraws the question without a word.
#include "AppTestSupport.h"
#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/OverlayBridge.h"
#include "app/RecorderAdapter.h"
#include "overlay/CDlgTeach.h"
#include "overlay/CWndMsg.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace pavix;

// A recorder whose screen waits for the desktop until the test answers.
struct WaitingRecorder : IRecorder {
    std::function<void(const QString&)>* ready;
    int* cancels;
    int* starts;
    bool capturing = false;
    bool shared = false;
    int SetTempDir(const QString&) override { return 1; }
    int SetFinalDir(const QString&) override { return 1; }
    void EnableAudioRecord(int) override {}
    int StartCapture() override {
        ++*starts;
        capturing = true;
        return 1;
    }
    // Once shared, the screen needs no readying until the recording ends.
    bool PrepareStart(std::function<void(const QString&)> r) override {
        if (shared)
            return false;
        *ready = [this, r = std::move(r)](const QString& error) {
            shared = error.isEmpty();
            r(error);
        };
        return true;
    }
    void CancelPrepare() override {
        ++*cancels;
        *ready = nullptr;
    }
    void StopCapture(const QString&) override { capturing = shared = false; }
    int IsCapturing() override { return capturing; }
};

QStringList g_boxes;
int CountBox(const QString& text, const QString&, unsigned) {
    g_boxes << text;
    return IDOK;
}

TEST(RecordingConsent, NoteWhileTheDesktopAsksThenAnswerOrWithdrawal) {
    apptest::App();
    QTemporaryDir dir;
    CPavixApp app;
    app.LoadSettingsFrom(dir.filePath(QStringLiteral("config.ini")));
    CKLTrayMenu tray(app);
    std::function<void(const QString&)> ready;
    int cancels = 0, starts = 0;
    RecorderAdapter recorder(tray, app, [&](IVeloraTarget*) {
        auto r = std::make_unique<WaitingRecorder>();
        r->ready = &ready;
        r->cancels = &cancels;
        r->starts = &starts;
        return r;
    });
    recorder.Create();
    OverlayBridge bridge(tray, app, recorder);
    bridge.CreateOverlay();
    overlay::CWndMsg* window = bridge.Overlay()->MessageWindow();
    ASSERT_NE(window, nullptr);
    SetMessageBoxHook(CountBox);
    g_boxes.clear();

    struct Case {
        const char* name;
        enum { Granted, Refused, GaveUp } end;
        int starts, cancels, boxes;
    };
    const Case cases[] = {
        {"granted", Case::Granted, 1, 0, 0},
        {"refused", Case::Refused, 0, 0, 1},
        {"given up by pressing Video again", Case::GaveUp, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts = cancels = 0;
        g_boxes.clear();
        recorder.StartRecording();
        ASSERT_TRUE(recorder.Preparing());
        ASSERT_TRUE(ready);
        EXPECT_TRUE(recorder.IsRecording()) << "the stop command would not withdraw it";
        apptest::PumpFor(RecorderAdapter::AskingAfterMs() + 300);
        EXPECT_TRUE(window->IsVisible());
        EXPECT_TRUE(window->Text().contains(QStringLiteral("share the screen")))
            << qPrintable(window->Text());
        EXPECT_EQ(window->TimeoutMs(), 0) << "gone before the user answered";
        // The desktop's dialog is in the middle of the screen: the note
        // must leave it uncovered.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_FALSE(window->frameGeometry().contains(screen.center()))
            << "the note covers the middle of the screen: " << window->frameGeometry().y() << "+"
            << window->frameGeometry().height() << " of " << screen.height();

        if (c.end == Case::Granted)
            ready(QString());
        else if (c.end == Case::Refused)
            ready(QStringLiteral("refused in the desktop's dialog"));
        else
            recorder.SetRecording(2); // the toggle of Video
        apptest::PumpFor(50);
        EXPECT_FALSE(recorder.Preparing());
        EXPECT_FALSE(window->IsVisible()) << qPrintable(window->Text());
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(g_boxes.size(), c.boxes) << qPrintable(g_boxes.join(QLatin1Char('|')));
        recorder.StopRecording();
        apptest::PumpFor(20);
    }

    // A desktop that answers at once (a remembered choice) shows no note.
    recorder.StartRecording();
    ready(QString());
    apptest::PumpFor(RecorderAdapter::AskingAfterMs() + 300);
    EXPECT_FALSE(window->IsVisible());
    recorder.StopRecording();
    SetMessageBoxHook(nullptr);
    bridge.DestroyOverlay();
}

} // namespace
