// Recording the real X screen through the program, with sound from ALSA's
// null device: started and stopped by commands from other programs, stopped
// and merged when the program is told to end, and never lost when it dies.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QRegularExpression>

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

// The next start finds them in Temp and turns them into a final recording by
// itself (the media library is loaded for them although nothing records).
TEST_F(RecordingE2E, LeftoversAreRecoveredByTheNextStart) {
    QThread::msleep(1500);
    m_run.Process().kill();
    ASSERT_TRUE(m_run.Process().waitForFinished(5000));
    ASSERT_TRUE(RecordingUnderWay(m_run));
    ASSERT_TRUE(m_run.Start());
    ExpectOneFinalRecording();
}

} // namespace
