/*
 * Drives CRecordingControl with a fake recorder that writes its calls into a log, so that the
 * tests can compare exact sequences. The control gets the fake through the factory it is
 * constructed with and owns it, while the fixture keeps a bare pointer for setting states and
 * answering dialogs. That pointer holds good only until the control deletes the recorder, in
 * Destroy or a second Create. SetUp creates the first recorder and empties the log, so a test sees
 * only its own calls.
 */
#include "recording/CRecordingControl.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records the calls the control makes; capturing follows Start and Stop.
struct FakeRecorder : IRecorder {
    // Belongs to the fixture and must outlive the recorder, whose destructor still writes to it.
    std::vector<std::string>* log;
    bool capturing = false;
    int startResult = 1;

    explicit FakeRecorder(std::vector<std::string>* l) : log(l) {}
    ~FakeRecorder() override { log->push_back("delete"); }
    int SetTempDir(const QString& f) override {
        log->push_back("temp " + f.toStdString());
        return 1;
    }
    int SetFinalDir(const QString& f) override {
        log->push_back("final " + f.toStdString());
        return 1;
    }
    void EnableAudioRecord(int on) override { log->push_back("audio " + std::to_string(on)); }
    int StartCapture() override {
        log->push_back("start");
        capturing = startResult != 0;
        return startResult;
    }
    void StopCapture(const QString& name) override {
        log->push_back(name.isEmpty() ? "stop" : "stop " + name.toStdString());
        capturing = false;
    }
    int IsCapturing() override { return capturing; }
    bool WindDown(int ms) override {
        log->push_back("wind down " + std::to_string(ms));
        return !stuck;
    }
    bool stuck = false; // a thread that does not end in time
    int SaveSettings(const QString& ini) override {
        log->push_back("save " + QFileInfo(ini).fileName().toStdString());
        return 1;
    }
    void OpenOptions(Options which, QWidget*, std::function<void(bool)> done) override {
        // Indexed by the value of Options, so the order here must match that enum.
        const char* names[] = {"video", "area", "audio"};
        log->push_back(std::string("open ") + names[int(which)]);
        pending = std::move(done);
    }
    std::function<void(bool)> pending; // the open dialog's answer
};

class RecordingControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_control.Create(nullptr, m_dir.filePath("Temp"), m_dir.filePath("Movies")));
        m_log.clear();
    }
    FakeRecorder& Recorder() { return *m_pFake; }

    QTemporaryDir m_dir;
    std::vector<std::string> m_log;
    FakeRecorder* m_pFake = nullptr;
    // Declared last so that it is destroyed first: deleting the recorder then still finds m_log
    // alive.
    CRecordingControl m_control{[this](IVeloraTarget*) {
        auto r = std::make_unique<FakeRecorder>(&m_log);
        m_pFake = r.get();
        return std::unique_ptr<IRecorder>(std::move(r));
    }};
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(RecordingControl, CreateSetsFoldersAndSound) {
    const QString temp = m_dir.filePath("T2");
    ASSERT_TRUE(m_control.Create(nullptr, temp, m_dir.filePath("F2")));
    // The old recorder goes first; the temporary folder is made at once.
    EXPECT_EQ(m_log, (Log{"wind down 5000", "delete", "temp " + temp.toStdString(),
                          "final " + m_dir.filePath("F2").toStdString(), "audio 1"}));
    EXPECT_TRUE(QDir(temp).exists());
}

// Without a RecordAudio entry the sound is switched on, whether or not [CaptureSettings] exists;
// RecordAudio=0 prevents it.
TEST_F(RecordingControl, LoadedSettingsKeepTheSoundUnlessTheUserTurnedItOff) {
    const QString ini = m_dir.filePath("config.ini");
    const struct {
        const char* text;
        bool soundOn;
    } cases[] = {{"[Setting]\nLeftCtrl=1\n", true},
                 {"[CaptureSettings]\nFramesPerSecond=10\n", true},
                 {"[CaptureSettings]\nRecordAudio=0\n", false}};
    for (const auto& c : cases) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        // Closing writes the buffered text out before LoadSettings reads the file.
        f.close();
        m_log.clear();
        m_control.LoadSettings(ini);
        EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "audio 1"), c.soundOn ? 1 : 0) << c.text;
    }
}

// Has its own suite name because GoogleTest does not let TEST and TEST_F share one.
TEST(RecordingControlCreate, FailsWithoutARecorderAndIgnoresCommands) {
    CRecordingControl control([](IVeloraTarget*) { return std::unique_ptr<IRecorder>(); });
    EXPECT_FALSE(control.Create(nullptr));
    EXPECT_FALSE(control.HasRecorder());
    EXPECT_TRUE(control.SetRecording(1)); // harmless
    EXPECT_FALSE(control.IsCapturing());
}

// 1 starts and 0 stops, each doing nothing when that is already the state; 2 and -7 toggle. So 2
// stops a running capture, and -7 from idle starts one.
TEST_F(RecordingControl, SetRecordingStartsStopsAndToggles) {
    struct Case {
        bool capturing;
        int want;
        Log calls;
        bool after;
    } cases[] = {
        {false, 1, {"start"}, true},  {true, 1, {}, true},        {true, 0, {"stop"}, false},
        {false, 0, {}, false},        {true, 2, {"stop"}, false}, {false, 2, {"start"}, true},
        {false, -7, {"start"}, true},
    };
    for (const Case& c : cases) {
        Recorder().capturing = c.capturing;
        m_log.clear();
        m_control.SetRecording(c.want);
        EXPECT_EQ(m_log, c.calls) << "capturing " << c.capturing << " want " << c.want;
        EXPECT_EQ(m_control.IsCapturing(), c.after);
    }
}

// The result is false only where a start was tried and refused. A refused start leaves capturing
// false, so SetRecording(0) logs no stop and the last call tries again: three starts in all.
TEST_F(RecordingControl, RefusedStartIsReportedOnlyWhenAStartWasDue) {
    Recorder().startResult = 0;
    EXPECT_FALSE(m_control.SetRecording(1));
    EXPECT_FALSE(m_control.SetRecording(2)); // a toggle from idle starts too
    EXPECT_TRUE(m_control.SetRecording(0));  // nothing was to start
    Recorder().startResult = 1;
    EXPECT_TRUE(m_control.SetRecording(1));
    EXPECT_EQ(m_log, (Log{"start", "start", "start"}));
}

TEST_F(RecordingControl, DestroyDeletesTheRecorder) {
    m_control.Destroy();
    EXPECT_EQ(m_log, (Log{"wind down 5000", "delete"}));
    EXPECT_FALSE(m_control.HasRecorder());
}

// The test owns the stuck recorder through kept, since the control must let go of it without
// deleting it; a delete by both would free it twice. kept ends with the test body, while m_log
// still exists.
TEST_F(RecordingControl, DestroyLeavesARecorderWhoseThreadIsStuck) {
    // The exit goes on, and what the thread still uses is never freed.
    std::unique_ptr<FakeRecorder> kept(m_pFake);
    kept->stuck = true;
    m_control.Destroy();
    EXPECT_EQ(m_log, Log{"wind down 5000"});
    EXPECT_FALSE(m_control.HasRecorder());
}

// Each accepted dialog is saved before the next opens. With the answers true, false, video is
// saved, then area opens and is cancelled, so neither a second save nor the audio dialog follows.
TEST_F(RecordingControl, SettingsOpenInTurnAndCancelEndsThem) {
    const QString ini = m_dir.filePath("config.ini");
    const struct {
        std::vector<bool> answers;
        Log calls;
    } cases[] = {
        {{true, true, true},
         {"open video", "save config.ini", "open area", "save config.ini", "open audio",
          "save config.ini"}},
        {{false}, {"open video"}},
        {{true, false}, {"open video", "save config.ini", "open area"}},
    };
    for (const auto& c : cases) {
        m_log.clear();
        m_control.OpenSettingsInTurn(ini);
        for (const bool accepted : c.answers) {
            ASSERT_TRUE(Recorder().pending);
            // Emptied before the call, because answering may open the next dialog, which sets
            // pending again from inside the answer.
            auto answer = std::exchange(Recorder().pending, {});
            answer(accepted);
        }
        EXPECT_FALSE(Recorder().pending); // nothing more opened
        EXPECT_EQ(m_log, c.calls);
    }
}
