// Recording the real X screen through the program, with sound from ALSA's
// null device: started and stopped by commands from other programs, stopped
// and merged when the program is told to end, and never lost when it dies.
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

// Both temporary files exist and the sound has data. (A still screen makes
// a small video: each frame that repeats is an empty chunk.)
bool RecordingUnderWay(const PavixRun& run) {
    const QFileInfoList avi = Files(run.TempFolder(), QStringLiteral("*.avi"));
    const QFileInfoList wav = Files(run.TempFolder(), QStringLiteral("*.wav"));
    return avi.size() == 1 && wav.size() == 1 && avi[0].size() > 0 && wav[0].size() > 4096;
}

// What ffprobe says of each stream: "codec_type,codec_name" lines.
QByteArray Probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), file});
    if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
        return {};
    return ffprobe.readAllStandardOutput();
}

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
    void SetUp() override {
        ASSERT_TRUE(m_run.Ready());
        ASSERT_TRUE(m_run.Start());
        ASSERT_EQ(m_run.HandOver(
                      {QStringLiteral("--command"), QString::number(pavix::ID_START_RECORDING)}),
                  0);
        ASSERT_TRUE(WaitFor([this] { return RecordingUnderWay(m_run); }, 15000))
            << "no recording in " << m_run.TempFolder().toStdString();
    }
    // One final AVI in CapMovie, temporary files gone, and ffprobe reads it.
    void ExpectOneFinalRecording() {
        ASSERT_TRUE(WaitFor(
            [this] {
                return Files(m_run.CapMovieFolder(), QStringLiteral("*.avi")).size() == 1 &&
                       Files(m_run.TempFolder(), QStringLiteral("*")).isEmpty();
            },
            30000));
        const QFileInfo final = Files(m_run.CapMovieFolder(), QStringLiteral("*.avi"))[0];
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.avi$"))
                .match(final.fileName())
                .hasMatch())
            << final.fileName().toStdString();
        const QByteArray streams = Probe(final.filePath());
        EXPECT_TRUE(streams.contains("video")) << streams.toStdString();
        EXPECT_TRUE(streams.contains("audio")) << streams.toStdString();
    }
    PavixRun m_run;
};

TEST_F(RecordingE2E, StartAndStopCommandsLeaveOneFinalAvi) {
    QThread::msleep(2000);
    ASSERT_EQ(
        m_run.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_STOP_RECORDING)}),
        0);
    ExpectOneFinalRecording();
    EXPECT_EQ(m_run.Terminate(), 0);
}

// A configuration that never stored recorder settings (config.ini holds
// only [Misc]) records the whole screen, with the sound device's preferred
// format (ALSA's null device takes 22050 Hz stereo 16-bit first), and the
// saved recording is told in the message window.
TEST_F(RecordingE2E, FreshConfigurationRecordsTheWholeScreenWithTheDevicesSound) {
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
    const auto formats =
        StreamFormats(Files(m_run.CapMovieFolder(), QStringLiteral("*.avi"))[0].filePath());
    EXPECT_EQ(formats.value("video.width").toInt(), width);
    EXPECT_EQ(formats.value("video.height").toInt(), height);
    EXPECT_EQ(formats.value("audio.codec_name"), "pcm_s16le");
    EXPECT_EQ(formats.value("audio.channels"), "2");
    EXPECT_EQ(formats.value("audio.sample_rate"), "22050");
    EXPECT_EQ(m_run.Terminate(), 0);
}

TEST_F(RecordingE2E, RecordingRunningAtSigtermIsStoppedAndMerged) {
    QThread::msleep(1500);
    EXPECT_EQ(m_run.Terminate(30000), 0);
    ExpectOneFinalRecording();
}

TEST_F(RecordingE2E, KilledProgramLeavesTheTemporaryFiles) {
    QThread::msleep(1500);
    m_run.Process().kill();
    ASSERT_TRUE(m_run.Process().waitForFinished(5000));
    QThread::msleep(300);
    EXPECT_TRUE(RecordingUnderWay(m_run));
    EXPECT_TRUE(Files(m_run.CapMovieFolder(), QStringLiteral("*.avi")).isEmpty());
    // The frames written so far are there to recover.
    const QByteArray streams =
        Probe(Files(m_run.TempFolder(), QStringLiteral("*.avi"))[0].filePath());
    EXPECT_TRUE(streams.contains("video")) << streams.toStdString();
}

} // namespace
