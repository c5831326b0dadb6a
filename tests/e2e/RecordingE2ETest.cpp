// Recording the real X screen through the program, with sound from ALSA's
// null device: started and stopped by commands from other programs, stopped
// and merged when the program is told to end, and never lost when it dies.
// A new configuration records MP4; one stored before MP4 was offered stays
// AVI.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QMap>
#include <QRegularExpression>

#include <set>

#include <X11/Xlib.h>

#include "E2ETestSupport.h"

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

QFileInfoList Files(const QString& folder, const QString& pattern) {
    return QDir(folder).entryInfoList({pattern}, QDir::Files, QDir::Name);
}

// ffprobe's "-show_entries" of a file as csv lines; empty when it fails.
QByteArray Probe(const QString& file, const QString& entries) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
        return {};
    return ffprobe.readAllStandardOutput();
}

// What ffprobe says of each stream: "codec_type,codec_name" lines.
QByteArray Streams(const QString& file) {
    return Probe(file, QStringLiteral("stream=codec_type,codec_name"));
}

double Seconds(const QString& file) {
    return Probe(file, QStringLiteral("format=duration")).trimmed().toDouble();
}

// A [CaptureSettings] section as one written before MP4 was offered.
constexpr const char* kStoredAviSetup = "[Misc]\nDriverInstalled=1\n"
                                        "[CaptureSettings]\nCompfccHandler=875967048\n"
                                        "AutoAdjust=1\nValueAdjust=1\n";

// ffprobe's "key=value" lines for the streams' sizes and sound formats.
QMap<QString, QString> StreamFormats(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,channels,sample_rate"),
                   QStringLiteral("-of"), QStringLiteral("flat"), file});
    QMap<QString, QString> out;
    if (!ffprobe.waitForFinished(20000))
        return out;
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        QString value = line.mid(eq + 1);
        value.remove('"');
        // "streams.stream.0.width" -> "video.width"
        const QStringList key = line.left(eq).split('.');
        if (key.size() == 4)
            out[key[2] + '.' + key[3]] = value;
    }
    for (const QString& n : {QStringLiteral("0"), QStringLiteral("1")}) {
        const QString type = out.value(n + QStringLiteral(".codec_type"));
        for (const char* field : {"codec_name", "width", "height", "channels", "sample_rate"})
            if (out.contains(n + '.' + QLatin1String(field)))
                out[type + '.' + QLatin1String(field)] = out[n + '.' + QLatin1String(field)];
    }
    return out;
}

// The top-level windows on the screen that could be the overlay's message
// window: at least its 480 x 200, smaller than the screen.
std::set<Window> PanelsShown(Display* display, int screenWidth, int screenHeight) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::set<Window> shown;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return shown;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            a.width >= 480 && a.height >= 200 && (a.width < screenWidth || a.height < screenHeight))
            shown.insert(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

class RecordingE2E : public ::testing::Test {
  protected:
    // Starts the program and a recording into "avi" or "mp4".
    void StartRecording(const QString& suffix) {
        m_suffix = suffix;
        if (suffix == QLatin1String("avi"))
            e2e::WriteFile(m_run.Ini(), kStoredAviSetup);
        ASSERT_TRUE(m_run.Ready());
        ASSERT_TRUE(m_run.Start());
        ASSERT_EQ(m_run.HandOver(
                      {QStringLiteral("--command"), QString::number(pavix::ID_START_RECORDING)}),
                  0);
        ASSERT_TRUE(WaitFor([this] { return RecordingUnderWay(); }, 15000))
            << "no " << suffix.toStdString() << " recording in "
            << m_run.TempFolder().toStdString();
    }
    QString Pattern() const { return QStringLiteral("*.") + m_suffix; }
    // The temporary files exist and the sound has data: a WAV beside the AVI,
    // a first fragment of the MP4 (which holds its sound). A still screen
    // makes a small video: each frame that repeats is an empty chunk.
    bool RecordingUnderWay() const {
        const QFileInfoList video = Files(m_run.TempFolder(), Pattern());
        if (video.size() != 1 || video[0].size() == 0)
            return false;
        if (m_suffix == QLatin1String("mp4"))
            return Streams(video[0].filePath()).contains("audio");
        const QFileInfoList wav = Files(m_run.TempFolder(), QStringLiteral("*.wav"));
        return wav.size() == 1 && wav[0].size() > 4096;
    }
    // One final recording in CapMovie, temporary files gone, and ffprobe
    // reads its picture and sound.
    void ExpectOneFinalRecording() {
        ASSERT_TRUE(WaitFor(
            [this] {
                return Files(m_run.CapMovieFolder(), Pattern()).size() == 1 &&
                       Files(m_run.TempFolder(), QStringLiteral("*")).isEmpty();
            },
            30000))
            << "CapMovie: " << QDir(m_run.CapMovieFolder()).entryList().join(',').toStdString()
            << "; Temp: " << QDir(m_run.TempFolder()).entryList().join(',').toStdString();
        final = Files(m_run.CapMovieFolder(), Pattern())[0];
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.") +
                               m_suffix + QLatin1Char('$'))
                .match(final.fileName())
                .hasMatch())
            << final.fileName().toStdString();
        const QByteArray streams = Streams(final.filePath());
        EXPECT_TRUE(streams.contains("video")) << streams.toStdString();
        EXPECT_TRUE(streams.contains("audio")) << streams.toStdString();
        if (m_suffix == QLatin1String("mp4")) {
            EXPECT_TRUE(streams.contains("h264,video")) << streams.toStdString();
            EXPECT_TRUE(streams.contains("aac,audio")) << streams.toStdString();
        }
    }
    PavixRun m_run;
    QString m_suffix;
    QFileInfo final;
};

class StartAndStop : public RecordingE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartAndStop, CommandsLeaveOneFinalRecording) {
    const QString suffix = QLatin1String(GetParam());
    StartRecording(suffix);
    QThread::msleep(2000);
    ASSERT_EQ(
        m_run.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_STOP_RECORDING)}),
        0);
    ExpectOneFinalRecording();
    // Recorded from the start command to the stop one.
    const double seconds = Seconds(final.filePath());
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(m_run.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(NewAndStoredSetup, StartAndStop, ::testing::Values("mp4", "avi"));

// A configuration that never stored recorder settings (config.ini holds
// only [Misc]) records the whole screen into MP4, its sound in the device's
// preferred format (ALSA's null device takes 22050 Hz stereo 16-bit first),
// and the saved recording is told in the message window.
TEST_F(RecordingE2E, FreshConfigurationRecordsTheWholeScreenWithTheDevicesSound) {
    StartRecording(QStringLiteral("mp4"));
    Display* display = e2e::OpenDisplay();
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    QThread::msleep(1500);
    const std::set<Window> before = PanelsShown(display, width, height);
    ASSERT_EQ(
        m_run.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_STOP_RECORDING)}),
        0);
    ExpectOneFinalRecording();
    // The message window comes up to say where it went.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const Window w : PanelsShown(display, width, height))
                if (!before.count(w))
                    return true;
            return false;
        },
        5000));
    XCloseDisplay(display);
    const auto formats = StreamFormats(Files(m_run.CapMovieFolder(), Pattern())[0].filePath());
    EXPECT_EQ(formats.value("video.width").toInt(), width);
    EXPECT_EQ(formats.value("video.height").toInt(), height);
    EXPECT_EQ(formats.value("audio.codec_name"), "aac");
    EXPECT_EQ(formats.value("audio.channels"), "2");
    EXPECT_EQ(formats.value("audio.sample_rate"), "22050");
    EXPECT_EQ(m_run.Terminate(), 0);
}

TEST_F(RecordingE2E, RecordingRunningAtSigtermIsStoppedAndMerged) {
    StartRecording(QStringLiteral("avi"));
    QThread::msleep(1500);
    EXPECT_EQ(m_run.Terminate(30000), 0);
    ExpectOneFinalRecording();
}

TEST_F(RecordingE2E, KilledProgramLeavesTheTemporaryAvi) {
    StartRecording(QStringLiteral("avi"));
    QThread::msleep(1500);
    m_run.Process().kill();
    ASSERT_TRUE(m_run.Process().waitForFinished(5000));
    QThread::msleep(300);
    EXPECT_TRUE(RecordingUnderWay());
    EXPECT_TRUE(Files(m_run.CapMovieFolder(), Pattern()).isEmpty());
    // The frames written so far are there to recover.
    const QByteArray streams = Streams(Files(m_run.TempFolder(), Pattern())[0].filePath());
    EXPECT_TRUE(streams.contains("video")) << streams.toStdString();
}

// The next start finds them in Temp and turns them into a final recording by
// itself (the media library is loaded for them although nothing records).
TEST_F(RecordingE2E, LeftoversAreRecoveredByTheNextStart) {
    StartRecording(QStringLiteral("avi"));
    QThread::msleep(1500);
    m_run.Process().kill();
    ASSERT_TRUE(m_run.Process().waitForFinished(5000));
    ASSERT_TRUE(RecordingUnderWay());
    ASSERT_TRUE(m_run.Start());
    ExpectOneFinalRecording();
    EXPECT_EQ(m_run.Terminate(), 0);
}

TEST_F(RecordingE2E, KilledMp4PlaysAndTheNextStartRecoversIt) {
    StartRecording(QStringLiteral("mp4"));
    QThread::msleep(3000);
    m_run.Process().kill();
    ASSERT_TRUE(m_run.Process().waitForFinished(5000));
    ASSERT_EQ(Files(m_run.TempFolder(), Pattern()).size(), 1);
    const QString left = Files(m_run.TempFolder(), Pattern())[0].filePath();
    const QByteArray streams = Streams(left);
    EXPECT_TRUE(streams.contains("h264,video")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("aac,audio")) << streams.toStdString();
    const double killedAt = Seconds(left);
    EXPECT_GT(killedAt, 1.5); // recorded for 3 s and more, fragments of a second

    ASSERT_TRUE(m_run.Start());
    ExpectOneFinalRecording();
    EXPECT_NEAR(Seconds(final.filePath()), killedAt, 0.5);
    EXPECT_EQ(m_run.Terminate(), 0);
}

} // namespace
