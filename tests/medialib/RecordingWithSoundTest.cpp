#include "FakeMirror.h"
#include "MediaTestSupport.h"
#include "medialib/AudioInput.h"
#include "medialib/CaptureSettings.h"
#include "medialib/DiskFile.h"
#include "medialib/velora.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

extern "C" {
#include <libavutil/error.h>
}

namespace {

class SoundRecorder : public CVncCapture {
  public:
    SoundRecorder(IVeloraTarget* t, std::unique_ptr<FakeMirror> m) : CVncCapture(t, std::move(m)) {}
    CaptureSettings& S() { return MutableSettings(); }
};

// ALSA's "default" made the null device through a private configuration.
void UseNullAsDefault(const QTemporaryDir& home) {
    // ALSA reads .asoundrc from the home folder, so this must run before a sound device is looked
    // for. HOME stays changed for the whole process, even after the folder is deleted, which is
    // why each test makes its own.
    QFile rc(home.filePath(".asoundrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("pcm.!default {\n  type null\n}\n");
    qputenv("HOME", home.path().toUtf8());
}

} // namespace

TEST(RecordingWithSound, FinalFileInterleavesVideoAndSound) {
    QTemporaryDir home;
    UseNullAsDefault(home);
    ASSERT_TRUE(HasAudioInput());

    QTemporaryDir dir;
    TestTarget target;
    auto mirror = std::make_unique<FakeMirror>(64, 48);
    SoundRecorder rec(&target, std::move(mirror));
    rec.S().CaptureWidth = 64;
    rec.S().CaptureHeight = 48;
    ASSERT_TRUE(rec.SetTempDir(dir.filePath("Temp")));
    ASSERT_TRUE(rec.SetFinalDir(dir.filePath("CapMovie")));
    rec.EnableAudioRecord(1);
    EXPECT_EQ(rec.Settings().RecordingFormat.nChannels, 2); // null takes 22.05 kHz stereo 16-bit

    ASSERT_TRUE(rec.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const QString wav = rec.GetLastWavName();
    EXPECT_TRUE(wav.endsWith("/~temp001.wav")) << wav.toStdString();
    rec.StopCapture(dir.filePath("CapMovie/final.avi"));
    // The final file is complete only once the merge is done. Leaving earlier would also delete
    // the temporary folder under the merge.
    WaitUntil([&] { return rec.GetMergeCount() == 0; }, 30000);

    // A recording that ends normally posts nothing but (1, 0), if anything.
    for (const auto& [w, l] : target.Posts())
        EXPECT_EQ(l, 0) << w;
    const auto info = Probe(dir.filePath("CapMovie/final.avi"));
    ASSERT_EQ(info.value("format.nb_streams"), "2") << dir.path().toStdString();
    QString audio;
    // The audio stream is looked up by type, so the test doesn't depend on the order of the
    // streams.
    for (const QString& n : {QString("0"), QString("1")})
        if (info.value(n + ".codec_type") == "audio")
            audio = n;
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(info.value(audio + ".codec_name"), "pcm_s16le");
    // The sound runs as long as the recording did (the stream's length counts
    // sample frames).
    const double seconds = info.value(audio + ".nb_frames").toDouble() / 22050.0;
    // For example, 33075 sample frames / 22050 = 1.5 s, the time slept above. The bounds leave
    // room for slow starts and stops.
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 2.5);
}

namespace {

// Records with sound until a write fails; the recorder is then stopped.
// Returns the completion it posted.
std::pair<std::uintptr_t, std::intptr_t>
RecordUntilTheDiskIsFull(SoundRecorder& rec, TestTarget& target, bool fillNow) {
    rec.S().CaptureWidth = 64;
    rec.S().CaptureHeight = 48;
    rec.EnableAudioRecord(1);
    EXPECT_TRUE(rec.StartCapture());
    // Gives both files some content before the space runs out, so there is something to keep.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // With fillNow false, nothing is simulated and the file system has to run out by itself, hence
    // the long wait below.
    if (fillNow)
        velora::SetDiskSpaceForTests(0);
    EXPECT_TRUE(target.WaitForPosts(1, 60000));
    // The completion can be posted while the recorder still counts as capturing. Space comes back
    // only after capturing has ended, so the last writes meet the full disk too.
    WaitUntil([&] { return !rec.IsCapturing(); });
    velora::SetDiskSpaceForTests(-1);
    // The pair (0, 0) stands for no completion; it fails the callers' comparisons instead of
    // reading an empty list.
    return target.Posts().empty() ? std::make_pair(std::uintptr_t(0), std::intptr_t(0))
                                  : target.Posts()[0];
}

// A tmpfs of the given size at folder (made if missing), gone with the
// object; Mounted() false where this system does not let us mount.
class SmallFileSystem {
  public:
    SmallFileSystem(const QString& folder, const char* size) : m_at(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = mount("tmpfs", m_at.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!m_mounted)
            m_why = std::strerror(errno);
    }
    ~SmallFileSystem() { Unmount(); }
    bool Mounted() const { return m_mounted; }
    const char* Why() const { return m_why; }
    void Unmount() {
        if (m_mounted)
            umount2(m_at.constData(), MNT_DETACH);
        m_mounted = false;
    }

  private:
    QByteArray m_at;
    bool m_mounted = false;
    const char* m_why = "";
};

QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

TEST(RecordingWithSound, FullDiskKeepsTheRecordingForTheNextStart) {
    QTemporaryDir home;
    UseNullAsDefault(home);
    QTemporaryDir dir;
    const QString temp = dir.filePath("Temp"), final = dir.filePath("CapMovie");
    {
        TestTarget target;
        SoundRecorder rec(&target, std::make_unique<FakeMirror>(64, 48));
        ASSERT_TRUE(rec.SetTempDir(temp));
        ASSERT_TRUE(rec.SetFinalDir(final));
        const auto posted = RecordUntilTheDiskIsFull(rec, target, true);
        EXPECT_EQ(posted, std::make_pair(std::uintptr_t(1), std::intptr_t(AVERROR(ENOSPC))));
        WaitUntil([&] { return !target.Boxes().isEmpty(); });
        ASSERT_FALSE(target.Boxes().isEmpty());
        EXPECT_TRUE(target.Boxes()[0].contains("could not be written to disk"));
        // The merge at the stop meets the full disk too: nothing half-made.
        velora::SetDiskSpaceForTests(0);
        rec.StopCapture();
        WaitUntil([&] { return rec.GetMergeCount() == 0; }, 30000);
        velora::SetDiskSpaceForTests(-1);
        EXPECT_TRUE(Files(final).isEmpty()) << Files(final).join(',').toStdString();
        EXPECT_EQ(Files(temp).size(), 2) << Files(temp).join(',').toStdString();
        // The failed merge is told, with where the recording stays.
        const QStringList boxes = target.Boxes();
        ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[1].startsWith("Note: Unable to merge audio and video streams (2). The "
                                        "recording is kept in " +
                                        temp + "/~temp"))
            << boxes[1].toStdString();
    }
    // The next start turns the pair into the user's recording.
    const QStringList made = CVncCapture::RecoverLeftovers(temp, final);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(Files(temp).isEmpty()) << Files(temp).join(',').toStdString();
    EXPECT_EQ(Probe(made[0]).value("format.nb_streams"), "2");
    EXPECT_TRUE(
        QRegularExpression(R"(/\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.avi$)").match(made[0]).hasMatch())
        << made[0].toStdString();
    EXPECT_TRUE(CVncCapture::RecoverLeftovers(temp, final).isEmpty()); // said once
}

TEST(RecordingWithSound, RealSmallFileSystemFillsUpCleanly) {
    QTemporaryDir home;
    UseNullAsDefault(home);
    QTemporaryDir dir;
    SmallFileSystem small(dir.filePath("small"), "256k");
    if (!small.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.Why();
    const QString temp = dir.filePath("small/Temp"), final = dir.filePath("small/CapMovie");
    {
        TestTarget target;
        SoundRecorder rec(&target, std::make_unique<FakeMirror>(64, 48));
        rec.S().CompfccHandler = MakeFourCC("DIB "); // fills the disk quickly
        ASSERT_TRUE(rec.SetTempDir(temp));
        ASSERT_TRUE(rec.SetFinalDir(final));
        const auto posted = RecordUntilTheDiskIsFull(rec, target, false);
        EXPECT_EQ(posted.first, 1u);
        EXPECT_EQ(posted.second, AVERROR(ENOSPC));
        rec.StopCapture();
        WaitUntil([&] { return rec.GetMergeCount() == 0; }, 30000);
        for (const QString& f : Files(final))
            EXPECT_FALSE(f.startsWith('~')) << f.toStdString();
    }
}

// The final folder on a file system that is full: the merged file is the
// one copy kept (its inputs go), the user hears where it is, and the next
// start moves it into the final folder.
TEST(RecordingWithSound, FullFinalFolderKeepsOneMergedCopyInTemp) {
    QTemporaryDir home;
    UseNullAsDefault(home);
    QTemporaryDir dir;
    SmallFileSystem small(dir.filePath("CapMovie"), "16k");
    if (!small.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.Why();
    const QString temp = dir.filePath("Temp"), final = dir.filePath("CapMovie");
    NoticeTarget target;
    {
        SoundRecorder rec(&target, std::make_unique<FakeMirror>(64, 48));
        rec.S().CaptureWidth = 64;
        rec.S().CaptureHeight = 48;
        rec.S().CompfccHandler = MakeFourCC("DIB "); // larger than the final folder
        ASSERT_TRUE(rec.SetTempDir(temp));
        ASSERT_TRUE(rec.SetFinalDir(final));
        rec.EnableAudioRecord(1);
        ASSERT_TRUE(rec.StartCapture());
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        rec.StopCapture();
        WaitUntil([&] { return rec.GetMergeCount() == 0; }, 30000);
    }
    EXPECT_TRUE(Files(final).isEmpty()) << Files(final).join(',').toStdString();
    const QStringList left = Files(temp);
    ASSERT_EQ(left.size(), 1) << left.join(',').toStdString();
    EXPECT_TRUE(left[0].startsWith("~saved")) << left[0].toStdString();
    const QString kept = QDir(temp).filePath(left[0]);
    EXPECT_EQ(Probe(kept).value("format.nb_streams"), "2");
    const std::vector<VeloraNotice> notices = target.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, VeloraNotice::Kind::NotSaved);
    EXPECT_EQ(notices[0].file, kept);
    EXPECT_EQ(notices[0].why, "It could not be moved into CapMovie (No space left on device).");
    // Room again: the next start moves it.
    small.Unmount();
    const QStringList made = CVncCapture::RecoverLeftovers(temp, final);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(Files(temp).isEmpty());
    EXPECT_EQ(Probe(made[0]).value("format.nb_streams"), "2");
}
