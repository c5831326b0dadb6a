// The recorder over a memory screen: states, races, the compressor check,
// completion messages, final names and pictures.
#include "FakeMirror.h"
#include "MediaTestSupport.h"

#include "medialib/CSoundIn.h"
#include "medialib/CaptureSettings.h"
#include "medialib/DiskFile.h"
#include "medialib/FrameMemory.h"
#include "medialib/VideoCompressor.h"
#include "medialib/velora.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

extern "C" {
#include <libavutil/error.h>
}

#include <csignal>
#include <sys/wait.h>

namespace {

std::uint32_t Fcc(const char* s) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

class TestRecorder : public CVncCapture {
  public:
    TestRecorder(IVeloraTarget* t, std::unique_ptr<FakeMirror> m) : CVncCapture(t, std::move(m)) {}
    CaptureSettings& S() { return MutableSettings(); }
    using CVncCapture::CheckCompressor;
    using CVncCapture::StartEngine;
};

class Recorder : public ::testing::Test {
  protected:
    // A recorder of a w x h memory screen, capturing all of it.
    TestRecorder& Make(int w, int h, QString device = QString::fromLatin1(kMirrorDeviceString)) {
        auto m = std::make_unique<FakeMirror>(w, h, device);
        mirror = m.get();
        rec = std::make_unique<TestRecorder>(&target, std::move(m));
        rec->S().CaptureWidth = w;
        rec->S().CaptureHeight = h;
        rec->S().RecordAudio = false;
        // These tests are about the recorder, not the encoder: the stored
        // choice of a configuration that predates H.264.
        rec->S().CompfccHandler = kFourCC_MSVC;
        EXPECT_TRUE(rec->SetTempDir(dir.filePath("Temp")));
        EXPECT_TRUE(rec->SetFinalDir(dir.filePath("CapMovie")));
        return *rec;
    }
    QStringList Finals() { return QDir(dir.filePath("CapMovie")).entryList(QDir::Files); }
    QStringList Temps() { return QDir(dir.filePath("Temp")).entryList(QDir::Files); }

    QTemporaryDir dir;
    TestTarget target;
    FakeMirror* mirror = nullptr;
    std::unique_ptr<TestRecorder> rec;
};

} // namespace

TEST_F(Recorder, RecordsThenMovesToTheDateAndTimeName) {
    TestRecorder& r = Make(64, 48);
    ASSERT_TRUE(r.StartCapture());
    EXPECT_TRUE(r.IsCapturing());
    EXPECT_FALSE(r.StartCapture()); // one recording at a time
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    r.StopCapture();
    EXPECT_FALSE(r.IsCapturing());
    EXPECT_EQ(r.GetMergeCount(), 0); // no sound: no merge thread

    ASSERT_EQ(Finals().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.avi$)"))
                    .match(Finals()[0])
                    .hasMatch())
        << Finals()[0].toStdString();
    EXPECT_TRUE(Temps().isEmpty()) << Temps().join(',').toStdString();
    ASSERT_TRUE(target.WaitForPosts(1));
    EXPECT_EQ(target.Posts()[0], std::make_pair(std::uintptr_t(1), std::intptr_t(0)));

    const auto probe = Probe(QDir(dir.filePath("CapMovie")).filePath(Finals()[0]));
    EXPECT_EQ(probe["0.codec_name"], "msvideo1");
    EXPECT_EQ(probe["0.time_base"], "1/200");
    EXPECT_EQ(probe["0.avg_frame_rate"], "200/1");
    const double duration = probe["format.duration"].toDouble();
    EXPECT_GT(duration, 0.2);
    EXPECT_LT(duration, 1.5);

    r.StopCapture(); // merged already: nothing more happens
    EXPECT_EQ(Finals().size(), 1);
}

TEST_F(Recorder, GivenFinalNameIsUsedButAnExistingFileIsNotReplaced) {
    TestRecorder& r = Make(32, 32);
    const QString name = dir.filePath("CapMovie/mine.avi");
    ASSERT_TRUE(r.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.StopCapture(name);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_EQ(r.GetLastFinalName(), name);

    // The next one is told the same name: the first stays, and so does the
    // second recording, under its temporary name.
    ASSERT_TRUE(r.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const qint64 firstSize = QFileInfo(name).size();
    r.StopCapture(name);
    EXPECT_EQ(QFileInfo(name).size(), firstSize);
    const QString kept = r.GetLastTempAviName();
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    EXPECT_GT(QFileInfo(kept).size(), 0);
    // And the user hears where it is.
    ASSERT_EQ(target.Boxes().size(), 1);
    EXPECT_EQ(target.Boxes()[0], "Note: It could not be moved into CapMovie (a file of that name "
                                 "exists). The recording is kept in " +
                                     kept + ".");
}

// Stops within one second name their recordings after the seconds that
// follow; each one saved is told with its name.
TEST_F(Recorder, StopsInTheSameSecondKeepEveryRecording) {
    NoticeTarget heard;
    TestRecorder r(&heard, std::make_unique<FakeMirror>(32, 32));
    r.S().CaptureWidth = r.S().CaptureHeight = 32;
    r.S().RecordAudio = false;
    r.S().CompfccHandler = kFourCC_MSVC;
    ASSERT_TRUE(r.SetTempDir(dir.filePath("Temp")));
    ASSERT_TRUE(r.SetFinalDir(dir.filePath("CapMovie")));
    // The names of this second and the next are taken already.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 2; ++i) {
        QFile f(dir.filePath(
            "CapMovie/" + now.addSecs(i).toString(QStringLiteral("yyyy-MM-dd_HH_mm_ss")) + ".avi"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.StartCapture());
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        r.StopCapture();
    }
    EXPECT_EQ(Finals().size(), 5u) << Finals().join(',').toStdString();
    EXPECT_TRUE(Temps().isEmpty()) << Temps().join(',').toStdString();
    const std::vector<VeloraNotice> notices = heard.Notices();
    ASSERT_EQ(notices.size(), 3u);
    QSet<QString> names;
    for (const VeloraNotice& n : notices) {
        EXPECT_EQ(n.kind, VeloraNotice::Kind::Saved);
        EXPECT_GT(QFileInfo(n.file).size(), 0) << n.file.toStdString();
        names.insert(n.file);
    }
    EXPECT_EQ(names.size(), 3);
}

TEST_F(Recorder, StartDuringStopIsRefusedAndStopDuringFirstFrameEnds) {
    TestRecorder& r = Make(32, 32);
    mirror->CloseGate(); // the thread will wait inside its first capture
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return mirror->waiting.load(); });
    ASSERT_TRUE(mirror->waiting.load());

    std::thread stopper([&] { r.StopCapture(); });
    WaitUntil([&] { return r.GetState() == CVncCapture::kStateStopRequested; });
    EXPECT_EQ(r.GetState(), CVncCapture::kStateStopRequested);
    EXPECT_FALSE(r.StartCapture());
    mirror->OpenGate();
    stopper.join();
    EXPECT_EQ(r.GetState(), CVncCapture::kStateIdle);
    EXPECT_TRUE(r.StartCapture()); // and the recorder is usable again
    r.StopCapture();
}

TEST_F(Recorder, CompressorCheck) {
    struct Case {
        const char* handler;
        int mirrorW, mirrorH;
        const char* expected;
        int width, height;
    } cases[] = {
        {"DIVX", 64, 48, "MSVC", 64, 48},
        {"IV50", 64, 48, "MSVC", 64, 48},
        {"ABCD", 64, 48, "MSVC", 64, 48}, // no such compressor
        {"CVID", 64, 48, "CVID", 64, 48},
        {"MSVC", 1366, 768, "MSVC", 1364, 768}, // 1368 would pass the edge
        {"MSVC", 1366, 766, "MSVC", 1364, 764},
        {"MSVC", 1, 1, "MSVC", 1, 1}, // nothing fits: the area stays
    };
    for (const Case& c : cases) {
        TestRecorder& r = Make(c.mirrorW, c.mirrorH);
        r.S().CompfccHandler = Fcc(c.handler);
        ASSERT_TRUE(r.StartEngine());
        r.CheckCompressor();
        EXPECT_EQ(r.S().CompfccHandler, Fcc(c.expected)) << c.handler << " at " << c.mirrorW;
        EXPECT_EQ(r.S().CaptureWidth, c.width) << c.handler << " at " << c.mirrorW;
        EXPECT_EQ(r.S().CaptureHeight, c.height) << c.handler << " at " << c.mirrorW;
        const VeloraBitmapHeader* frame = r.CaptureScreenFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->biWidth, c.width);
    }
}

TEST_F(Recorder, AviErrorPostsItsCodeAndTellsTheUser) {
    TestRecorder& r = Make(2, 2); // too small for Video 1, and no aligned size fits
    ASSERT_TRUE(r.StartCapture());
    ASSERT_TRUE(target.WaitForPosts(1));
    WaitUntil([&] { return !target.Boxes().isEmpty(); });
    EXPECT_EQ(target.Posts()[0].first, 1u);
    EXPECT_LT(target.Posts()[0].second, 0); // the failing call's error code
    EXPECT_EQ(target.Boxes(), QStringList{QStringLiteral("Note: Error Creating AVI File")});
    EXPECT_FALSE(r.IsCapturing());
    r.StopCapture();
}

TEST_F(Recorder, NoMirrorNoRecording) {
    TestRecorder& r = Make(32, 32, QStringLiteral("kelo virtual video driver"));
    EXPECT_FALSE(r.StartCapture());
    EXPECT_EQ(r.CaptureScreenFrame(), nullptr);
    r.StopCapture(); // nothing recorded: nothing to merge
    EXPECT_TRUE(Finals().isEmpty());
    EXPECT_TRUE(target.Posts().empty());
}

TEST_F(Recorder, CapturePicture) {
    TestRecorder& r = Make(3, 2);
    mirror->Pixel(0, 0)[2] = 0xAB; // top-left red
    mirror->Pixel(2, 1)[0] = 0xCD; // bottom-right blue
    EXPECT_EQ(r.CapturePicture(QString()), -1);
    EXPECT_EQ(r.CapturePicture(QStringLiteral("")), -2);
    EXPECT_EQ(r.CapturePicture(dir.filePath("no/such/folder/p.bmp")), -2);
    const QString file = dir.filePath("p.bmp");
    ASSERT_EQ(r.CapturePicture(file), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bmp = f.readAll();
    ASSERT_EQ(bmp.size(), 14 + 40 + 2 * 12);
    const auto dib = DibFromBmpBytes(bmp);
    ASSERT_FALSE(dib.empty());
    // Stored bottom row first: the screen's bottom row is DIB row 0.
    EXPECT_EQ(dib[40 + 2 * 3 + 0], 0xCD);
    EXPECT_EQ(dib[40 + 12 + 2], 0xAB);
    EXPECT_FALSE(mirror->IsAttached()); // no recording runs: the engine stops again
}

TEST_F(Recorder, DestructorStopsAndKeepsTheRecording) {
    Make(32, 32);
    ASSERT_TRUE(rec->StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rec.reset();
    EXPECT_EQ(Finals().size(), 1);
}

TEST_F(Recorder, FoldersMustBeCreatable) {
    TestRecorder& r = Make(32, 32);
    EXPECT_FALSE(r.SetTempDir(QString()));
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(r.SetFinalDir(dir.filePath("file")));
    EXPECT_FALSE(r.SetFinalDir(dir.filePath("file/sub")));
    // The old final folder is kept.
    ASSERT_TRUE(r.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.StopCapture();
    EXPECT_EQ(Finals().size(), 1);
}

TEST_F(Recorder, WatermarkFromTheLibraryResources) {
    TestRecorder& r = Make(6, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            mirror->Pixel(x, y)[1] = 0x40;
    r.SetWaterMerk(7); // 4 x 2, bottom row: white, black, (255, 255, 254), white
    ASSERT_TRUE(r.StartEngine());
    const VeloraBitmapHeader* h = r.CaptureScreenFrame();
    ASSERT_NE(h, nullptr);
    const auto* bits = reinterpret_cast<const std::uint8_t*>(h) + 40;
    const int row = DibRowSize(6);
    EXPECT_EQ(bits[1], 0x40);                   // white: the screen shows through
    EXPECT_EQ(bits[3 + 1], 0);                  // black
    EXPECT_EQ(bits[6 + 2], 254);                // not quite white: painted
    EXPECT_EQ(bits[row + 0], 255);              // second row, blue
    EXPECT_EQ(bits[row + 1], 0);                //
    EXPECT_EQ(bits[2 * row + 5 * 3 + 1], 0x40); // above the watermark

    r.SetWaterMerk(12345); // no such bitmap: no watermark
    h = r.CaptureScreenFrame();
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(h)[40 + 3 + 1], 0x40);
}

TEST_F(Recorder, RecordingThatEndedByItselfIsKeptWhenTheNextStarts) {
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mirror->Detach(); // the screen goes away: the loop ends on its own
    ASSERT_TRUE(target.WaitForPosts(1));
    WaitUntil([&] { return !r.IsCapturing(); });
    const QString first = r.GetLastTempAviName();
    ASSERT_TRUE(QFile::exists(first));
    const qint64 recorded = QFileInfo(first).size();
    EXPECT_TRUE(Finals().isEmpty());

    // No StopCapture in between. (The new recording may claim the same
    // temporary name at once: the first is known by its final file.)
    r.StartCapture();
    ASSERT_EQ(Finals().size(), 1);
    EXPECT_EQ(QFileInfo(QDir(dir.filePath("CapMovie")).filePath(Finals()[0])).size(), recorded);
    r.StopCapture();
}

namespace {

// A sound recorder whose device never hands back a buffer.
class SilentSoundIn : public CSoundIn {
  public:
    bool Start(unsigned, const WaveFormatEx*, const QString*) override { return true; }
};

class SilentSoundRecorder : public TestRecorder {
  public:
    using TestRecorder::TestRecorder;

  protected:
    bool HasSoundInput() override { return true; }
    CSoundIn* CreateSoundRecorder() override { return new SilentSoundIn; }
};

} // namespace

// A microphone that stays silent costs the sound, not the recording: no
// compressor question, no completion that would start the same silence
// again, and one word about it.
TEST_F(Recorder, NoSoundDataRecordsOnWithoutSoundAndSaysSoOnce) {
    auto m = std::make_unique<FakeMirror>(32, 32);
    SilentSoundRecorder r(&target, std::move(m));
    r.S().CaptureWidth = r.S().CaptureHeight = 32;
    r.S().RecordAudio = true;
    r.S().CompfccHandler = MakeFourCC("CVID");
    ASSERT_TRUE(r.SetTempDir(dir.filePath("Temp")));
    ASSERT_TRUE(r.SetFinalDir(dir.filePath("CapMovie")));
    target.answer = pavix::IDYES;
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return !target.Boxes().isEmpty(); }, 15000);
    EXPECT_EQ(target.Boxes(), QStringList{QStringLiteral("Note: The microphone gave no sound for "
                                                         "3 seconds. The recording goes on "
                                                         "without sound.")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(r.IsCapturing());
    EXPECT_TRUE(target.Posts().empty());
    EXPECT_TRUE(r.GetLastWavName().isEmpty());
    r.StopCapture();
    EXPECT_EQ(r.GetMergeCount(), 0); // nothing to merge: the video is the recording
    EXPECT_EQ(Finals().size(), 1);
    EXPECT_TRUE(Temps().isEmpty()) << Temps().join(',').toStdString();
    EXPECT_EQ(r.S().CompfccHandler, MakeFourCC("CVID"));
    EXPECT_EQ(target.Boxes().size(), 1);
}

TEST_F(Recorder, KilledDuringARecordingLeavesAReadableTemporaryFile) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TestRecorder& r = Make(64, 48);
        r.StartCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList temps = Temps();
    ASSERT_EQ(temps.size(), 1);
    const QString file = QDir(dir.filePath("Temp")).filePath(temps[0]);
    EXPECT_GT(QFileInfo(file).size(), 0);
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=codec_name,nb_read_packets", "-of", "csv", file});
    p.waitForFinished(30000);
    const QStringList fields = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',');
    ASSERT_EQ(fields.size(), 3) << fields.join(',').toStdString();
    EXPECT_EQ(fields[1], "msvideo1");
    EXPECT_GT(fields[2].toInt(), 10);
}

TEST_F(Recorder, TemporaryNamesNeverReuseAnExistingFile) {
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return !r.GetLastTempAviName().isEmpty(); });
    EXPECT_EQ(QFileInfo(r.GetLastTempAviName()).fileName(), "~temp.avi");
    EXPECT_EQ(QFileInfo(r.GetLastTempAviName()).absolutePath(),
              QFileInfo(dir.filePath("Temp")).absoluteFilePath());
    // A second recorder on the same folder while the first still writes.
    TestTarget other;
    TestRecorder second(&other, std::make_unique<FakeMirror>(32, 32));
    second.S().CaptureWidth = second.S().CaptureHeight = 32;
    second.S().RecordAudio = false;
    second.S().CompfccHandler = kFourCC_MSVC;
    ASSERT_TRUE(second.SetTempDir(dir.filePath("Temp")));
    ASSERT_TRUE(second.StartCapture());
    WaitUntil([&] { return !second.GetLastTempAviName().isEmpty(); });
    const QString name = QFileInfo(second.GetLastTempAviName()).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^~temp\d+\.avi$)")).match(name).hasMatch())
        << name.toStdString();
    second.StopCapture(dir.filePath("second.avi"));
    r.StopCapture();
    EXPECT_TRUE(QFile::exists(dir.filePath("second.avi")));
    EXPECT_EQ(Finals().size(), 1);
}

namespace {

class DeafSoundIn : public CSoundIn {
  public:
    bool Start(unsigned, const WaveFormatEx*, const QString*) override { return false; }
};

class DeafSoundRecorder : public TestRecorder {
  public:
    DeafSoundRecorder(IVeloraTarget* t, std::unique_ptr<FakeMirror> m, bool hasDevice = true)
        : TestRecorder(t, std::move(m)), m_bHasDevice(hasDevice) {}

  protected:
    bool HasSoundInput() override { return m_bHasDevice; }
    CSoundIn* CreateSoundRecorder() override { return new DeafSoundIn; }

  private:
    bool m_bHasDevice;
};

} // namespace

// Without a device, or with one that does not open, the recording is made
// without sound; a missing device is told once for the recorder's life.
TEST_F(Recorder, RecordingsWithoutASoundDeviceHaveNoSoundAndSaySo) {
    const struct {
        const char* name;
        bool hasDevice;
        QString box;
        int boxesAfterTwo;
    } cases[] = {
        {"no device", false, "Note: No microphone was found. The recording goes on without sound.",
         1},
        {"device does not start", true,
         "Note: The microphone could not be opened. The recording goes on without sound.", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestTarget heard;
        QTemporaryDir folder;
        DeafSoundRecorder r(&heard, std::make_unique<FakeMirror>(32, 32), c.hasDevice);
        r.S().CaptureWidth = r.S().CaptureHeight = 32;
        r.S().RecordAudio = true;
        r.S().CompfccHandler = kFourCC_MSVC;
        ASSERT_TRUE(r.SetTempDir(folder.filePath("Temp")));
        ASSERT_TRUE(r.SetFinalDir(folder.filePath("CapMovie")));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(r.StartCapture());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(r.IsCapturing());
            r.StopCapture(folder.filePath(QStringLiteral("CapMovie/%1.avi").arg(i)));
        }
        EXPECT_EQ(QDir(folder.filePath("CapMovie")).entryList(QDir::Files).size(), 2);
        EXPECT_TRUE(QDir(folder.filePath("Temp")).entryList(QDir::Files).isEmpty());
        const QStringList boxes = heard.Boxes();
        ASSERT_EQ(boxes.size(), c.boxesAfterTwo) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[0], c.box);
        for (const auto& [w, l] : heard.Posts())
            EXPECT_EQ(l, 0);
    }
}

TEST_F(Recorder, RequestsArrivingDuringAStopRunAfterIt) {
    // The program's event loop, where commands and signals arrive.
    static int argc = 1;
    static char name[] = "recorder_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return !r.GetLastTempAviName().isEmpty(); });
    mirror->CloseGate(); // the stop has to wait for the thread's capture
    WaitUntil([&] { return mirror->waiting.load(); });
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        mirror->OpenGate();
    });
    // A command that comes in while the stop waits: a new start, then the
    // recorder's end (a shutdown).
    bool inStop = false, ranInStop = false;
    int started = -1;
    QTimer::singleShot(0, [&] {
        ranInStop = inStop;
        started = r.StartCapture();
        r.StopCapture();
    });
    inStop = true;
    r.StopCapture();
    inStop = false;
    opener.join();
    EXPECT_EQ(started, -1); // nothing ran inside the stop
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranInStop);
    EXPECT_EQ(started, 1); // and the start was not lost
    EXPECT_FALSE(r.IsCapturing());
    EXPECT_EQ(Finals().size(), 1); // the first recording
}

TEST_F(Recorder, FullDiskEndsTheRecordingWithAnErrorAndKeepsIt) {
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return MoviChunks(r.GetLastTempAviName()).size() > 3; });
    velora::SetDiskSpaceForTests(0);
    ASSERT_TRUE(target.WaitForPosts(1));
    WaitUntil([&] { return !r.IsCapturing(); });
    velora::SetDiskSpaceForTests(-1);
    EXPECT_EQ(target.Posts()[0], std::make_pair(std::uintptr_t(1), std::intptr_t(AVERROR(ENOSPC))));
    WaitUntil([&] { return !target.Boxes().isEmpty(); });
    ASSERT_EQ(target.Boxes().size(), 1);
    EXPECT_TRUE(target.Boxes()[0].contains("could not be written to disk"))
        << target.Boxes()[0].toStdString();
    // What was recorded stays, readable, in Temp until the stop hands it on.
    const QString kept = r.GetLastTempAviName();
    EXPECT_GT(MoviChunks(kept).size(), 3u);
    r.StopCapture();
    EXPECT_EQ(Finals().size(), 1);
}

TEST_F(Recorder, ExitStopGivesUpOnAStuckThreadAndKeepsWhatItUses) {
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return !r.GetLastTempAviName().isEmpty(); });
    mirror->CloseGate(); // the thread hangs inside a capture
    WaitUntil([&] { return mirror->waiting.load(); });
    ASSERT_TRUE(mirror->waiting.load());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.StopCaptureWithin(200));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.GetState(), CVncCapture::kStateStopRequested);

    // The thread comes back to a recorder that is still there, and tells a
    // target that is gone nothing.
    mirror->OpenGate();
    WaitUntil([&] { return r.GetState() == CVncCapture::kStateIdle; });
    r.StopCapture();
    EXPECT_TRUE(target.Posts().empty());
    EXPECT_EQ(Finals().size(), 1); // the recording itself is kept
}

TEST_F(Recorder, ExitStopOfARunningRecordingEndsIt) {
    TestRecorder& r = Make(32, 32);
    ASSERT_TRUE(r.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(r.StopCaptureWithin(5000));
    EXPECT_EQ(r.GetState(), CVncCapture::kStateIdle);
    EXPECT_EQ(Finals().size(), 1);
    ASSERT_TRUE(target.WaitForPosts(1));
}

TEST_F(Recorder, StopBeforeTheFirstFrameLeavesNoFile) {
    TestRecorder& r = Make(32, 32);
    mirror->CloseGate(); // held inside the compressor check's capture
    ASSERT_TRUE(r.StartCapture());
    WaitUntil([&] { return mirror->waiting.load(); });
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mirror->OpenGate();
    });
    r.StopCapture();
    opener.join();
    EXPECT_TRUE(Temps().isEmpty()) << Temps().join(',').toStdString();
    EXPECT_TRUE(Finals().isEmpty()) << Finals().join(',').toStdString();
}

namespace {

// A screen that never changes after the first look.
class StillMirror : public FakeMirror {
  public:
    using FakeMirror::FakeMirror;
    std::uint64_t Generation() override { return 1; }
};

// Packets of the first video stream that hold a picture.
int PicturesIn(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=size", "-of", "csv=p=0", file});
    p.waitForFinished(30000);
    int pictures = 0;
    for (const QString& size : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        pictures += size.trimmed().toInt() > 0;
    return pictures;
}

} // namespace

TEST_F(Recorder, AStillScreenIsNotEncodedAgainButLastsUntilTheStop) {
    for (bool still : {true, false}) {
        std::unique_ptr<FakeMirror> engine =
            still ? std::make_unique<StillMirror>(64, 48) : std::make_unique<FakeMirror>(64, 48);
        TestRecorder r(&target, std::move(engine));
        r.S().CaptureWidth = 64;
        r.S().CaptureHeight = 48;
        r.S().RecordAudio = false;
        r.S().CompfccHandler = SuggestedCompressor(); // H.264 where there is libx264
        r.S().AutoAdjust = false;
        r.S().FramesPerSecond = 20;
        r.S().TimeLapse = 50;
        ASSERT_TRUE(r.SetTempDir(dir.filePath("Temp")));
        const QString out = dir.filePath(still ? "still.avi" : "moving.avi");
        ASSERT_TRUE(r.StartCapture());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        r.StopCapture(out);
        const int pictures = PicturesIn(out);
        if (still) {
            // The first frame, empty chunks, and the same picture again at
            // the last slot so the stream lasts until the stop.
            EXPECT_EQ(pictures, 2);
        } else {
            // About one a slot: 20 in a second, give or take a slow machine.
            EXPECT_GE(pictures, 8);
            EXPECT_LE(pictures, 22);
        }
        const auto probe = Probe(out);
        if (SuggestedCompressor() == MakeFourCC("H264")) {
            EXPECT_EQ(probe["0.codec_name"], "h264");
        }
        EXPECT_GT(probe["format.duration"].toDouble(), 0.7) << still;
    }
}
