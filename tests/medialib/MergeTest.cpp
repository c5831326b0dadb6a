// Merging a video AVI and a WAV file: the interleave, the failures and the
// output name that is already taken.
#include "MediaTestSupport.h"

#include "medialib/AviMerge.h"
#include "medialib/CAviWriter.h"
#include "medialib/CWaveFile.h"
#include "medialib/CaptureSettings.h"
#include "medialib/DiskFile.h"
#include "medialib/FinalName.h"
#include "medialib/FrameMemory.h"
#include "medialib/WaveFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

// Builds a fresh pair of inputs in a temporary folder for each test. The output has its own
// subfolder, so that whatever a merge leaves behind can be listed apart from the inputs.
class Merge : public ::testing::Test {
  protected:
    void SetUp() override {
        video = dir.filePath("v.avi");
        sound = dir.filePath("s.wav");
        out = dir.filePath("out/final.avi");
        QDir().mkpath(dir.filePath("out"));
        // 100 slots of 1/200 s with every third one left out.
        CAviWriter w;
        ASSERT_EQ(w.Open(video, *FindVideoCompressor(kFourCC_MSVC), 200, 16, 16, 7000, 200), 0);
        auto dib = MakeDib(16, 16);
        for (int n = 0; n < 100; ++n) {
            // Skips 2, 5, up to 98, which is 33 slots. Slot 99 is written, so the stream still
            // reaches its full 100 slots.
            if (n % 3 == 2)
                continue;
            // The pixels start after the 40-byte bitmap header; filling them with n makes
            // successive pictures differ.
            std::memset(dib.data() + 40, n, DibHeader(dib)->biSizeImage);
            ASSERT_EQ(w.WriteFrame(n, dib.data() + 40), 0);
        }
        ASSERT_EQ(w.Close(), 0);
        // Half a second of 22050 Hz mono 8-bit sound.
        CWaveFile wav(sound, MakePcmFormat(22050, 1, 8));
        // 0x80 is silence in unsigned 8-bit PCM. 11025 one-byte samples at 22050 Hz last 0.5 s, as
        // long as 100 slots at 200 a second.
        std::vector<std::uint8_t> samples(11025, 0x80);
        ASSERT_TRUE(wav.Write(samples.data(), samples.size()));
        wav.Close();
    }
    // With unit 1 the factor counts frames, with unit 0 milliseconds: 100 ms at 200 frames a
    // second is 20 frames.
    MergeJob Job(int factor, int unit) {
        MergeJob j;
        j.videoFile = video;
        j.soundFile = sound;
        j.outputFile = out;
        j.framesPerSecond = 200;
        j.interleaveFactor = factor;
        j.interleaveUnit = unit;
        return j;
    }
    QStringList OutFolder() { return QDir(dir.filePath("out")).entryList(QDir::Files); }

    QTemporaryDir dir;
    QString video, sound, out;
    QStringList said;
    std::function<void(const char*)> say = [this](const char* t) {
        said << QString::fromLatin1(t);
    };
};

} // namespace

TEST_F(Merge, SoundChunkEveryInterleaveGroup) {
    // 10 frames a group (unit frames), and 20 frames = 100 ms (unit milliseconds).
    for (auto [factor, unit, every] : {std::tuple{10, 1, 10}, std::tuple{100, 0, 20}}) {
        // The second round writes to the same name; with the first result still there, the merge
        // would end in kMergeMoveFailed.
        QFile::remove(out);
        ASSERT_EQ(MergeVideoAndSound(Job(factor, unit), say), kMergeOk);
        const auto chunks = MoviChunks(out);
        ASSERT_FALSE(chunks.empty());
        int videoChunks = 0, soundChunks = 0, run = 0;
        std::uint32_t soundBytes = 0;
        // Integer division: 10 frames are 1102.5 bytes and give 1102, 20 frames give exactly 2205.
        // The half byte is why a chunk may be one byte larger than this.
        const std::uint32_t groupBytes = 22050 * every / 200;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const auto& [id, size] = chunks[i];
            if (id == "00dc") {
                ++videoChunks;
                ++run;
            } else if (id == "01wb") {
                // Each sound chunk holds one group's samples and follows a
                // whole group of frames.
                if (soundChunks > 0) {
                    // The first sound chunk comes before any frame, so the count of frames starts
                    // to matter with the second one.
                    EXPECT_EQ(run, every) << "before sound chunk " << soundChunks;
                }
                EXPECT_LE(size, groupBytes + 1);
                EXPECT_GE(size, groupBytes);
                ++soundChunks;
                soundBytes += size;
                run = 0;
            }
        }
        EXPECT_EQ(chunks.front().first, QByteArray("01wb"));
        EXPECT_EQ(videoChunks, 100); // the left-out slots are empty chunks
        EXPECT_EQ(soundBytes, 11025u);
        // Rounds up to whole groups: 109 / 10 gives 10 chunks, 119 / 20 gives 5.
        EXPECT_EQ(soundChunks, int((100 + every - 1) / every));
        EXPECT_TRUE(said.isEmpty());
        const auto probe = Probe(out);
        EXPECT_EQ(probe["0.codec_type"], "video");
        EXPECT_EQ(probe["1.codec_type"], "audio");
        EXPECT_EQ(probe["1.codec_name"], "pcm_u8");
        EXPECT_EQ(OutFolder(), QStringList{QStringLiteral("final.avi")}); // no temporary left
    }
}

TEST_F(Merge, FailuresKeepTheInputsAndSaySo) {
    // The first two rows name files that do not exist; the last two name files that exist but hold
    // the wrong kind of stream, which has its own result and message.
    struct Case {
        QString videoFile, soundFile;
        int result;
        const char* message;
    } cases[] = {
        {dir.filePath("none.avi"), sound, kMergeNoVideo, "Unable to open video file."},
        {video, dir.filePath("none.wav"), kMergeNoSound, "Unable to open audio stream."},
        {sound, sound, kMergeVideoNotVerified, "Unable to verify video stream."},
        {video, video, kMergeSoundNotVerified, "Unable to verify audio stream."},
    };
    for (const Case& c : cases) {
        // Every case expects exactly one message, so those of the case before must go.
        said.clear();
        MergeJob job = Job(100, 0);
        job.videoFile = c.videoFile;
        job.soundFile = c.soundFile;
        EXPECT_EQ(MergeVideoAndSound(job, say), c.result) << c.message;
        EXPECT_EQ(said, QStringList{QString::fromLatin1(c.message)});
        EXPECT_TRUE(OutFolder().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(video));
    EXPECT_TRUE(QFile::exists(sound));
}

TEST_F(Merge, TakenOutputNameLeavesTheMergeUnderItsTemporaryName) {
    QFile existing(out);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier recording");
    existing.close();
    QString savedAs;
    // The merge itself works and only the final rename is refused, so the caller learns through
    // savedAs where the finished file is.
    EXPECT_EQ(MergeVideoAndSound(Job(100, 0), say, &savedAs), kMergeMoveFailed);
    ASSERT_FALSE(savedAs.isEmpty());
    EXPECT_NE(savedAs, out);
    EXPECT_TRUE(QFile::exists(savedAs));
    EXPECT_FALSE(MoviChunks(savedAs).empty());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    // The file that already had the name must keep its content.
    EXPECT_EQ(existing.readAll(), QByteArray("earlier recording"));
}

// A name made from the time moves on to the next free second when another
// recording of that second got there first (a merge finishing meanwhile);
// a name the caller gave does not.
TEST_F(Merge, TakenTimeNameMovesOnToTheNextFreeSecond) {
    const QDateTime when(QDate(2027, 1, 3), QTime(22, 0, 59));
    for (int i = 0; i < 2; ++i) {
        QFile f(FinalAviName(dir.filePath("out"), when.addSecs(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    MergeJob job = Job(100, 0);
    job.outputFile = FinalAviName(dir.filePath("out"), when);
    QString savedAs;
    int error = 0;
    EXPECT_EQ(MergeVideoAndSound(job, say, &savedAs, &error), kMergeMoveFailed);
    EXPECT_EQ(error, EEXIST);
    job.freeName = true;
    const QString first = savedAs;
    EXPECT_EQ(MergeVideoAndSound(job, say, &savedAs), kMergeOk);
    EXPECT_EQ(savedAs, dir.filePath("out/2027-01-03_22_01_01.avi"));
    EXPECT_FALSE(MoviChunks(savedAs).empty());
    EXPECT_EQ(FreeFinalName(dir.filePath("out"), when),
              dir.filePath("out/2027-01-03_22_01_02.avi"));
    QFile::remove(first);
}

TEST_F(Merge, SoundEndingInAPartialSampleStillEnds) {
    // A full disk can cut a WAV file inside a sample frame; the merge must
    // take that as the end of the sound, not wait for the rest of it.
    for (std::size_t bytes : {std::size_t(2), std::size_t(4002)}) {
        // With 4 bytes a frame, 2 bytes are half a frame and nothing else, while 4002 are 1000
        // whole frames and a half.
        const QString cut = dir.filePath(QStringLiteral("cut%1.wav").arg(bytes));
        {
            CWaveFile wav(cut, MakePcmFormat(22050, 2, 16)); // 4 bytes a frame
            std::vector<std::uint8_t> samples(bytes, 0);
            ASSERT_TRUE(wav.Write(samples.data(), samples.size()));
        }
        MergeJob job = Job(100, 0);
        job.soundFile = cut;
        job.outputFile = dir.filePath(QStringLiteral("out/cut%1.avi").arg(bytes));
        // If the wait below times out, the test returns while the thread still runs. The thread
        // therefore holds its own copy of the job and a share of the promise, and gets no say
        // callback, since that one points into the fixture.
        auto done = std::make_shared<std::promise<int>>();
        auto result = done->get_future();
        std::thread([job, done] { done->set_value(MergeVideoAndSound(job, {})); }).detach();
        // A guard against a hang only: a merge this small ends at once.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << bytes;
        EXPECT_EQ(result.get(), kMergeOk) << bytes;
        EXPECT_FALSE(MoviChunks(job.outputFile).empty()) << bytes;
    }
}

TEST_F(Merge, FullDiskFailsTheMergeAndLeavesOnlyTheInputs) {
    const qint64 videoSize = QFileInfo(video).size(), soundSize = QFileInfo(sound).size();
    velora::SetDiskSpaceForTests(4000);
    const int result = MergeVideoAndSound(Job(100, 0), say);
    // Put back before anything is checked, so that no later code runs under the small limit.
    velora::SetDiskSpaceForTests(-1);
    EXPECT_EQ(result, kMergeSaveFailed);
    EXPECT_EQ(said, QStringList{"Unable to merge audio and video streams (2)."});
    // Nothing half-written under any name, in either folder.
    EXPECT_TRUE(OutFolder().isEmpty()) << OutFolder().join(',').toStdString();
    // QDir sorts by name, so s.wav comes first.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"s.wav", "v.avi"}));
    EXPECT_EQ(QFileInfo(video).size(), videoSize);
    EXPECT_EQ(QFileInfo(sound).size(), soundSize);
}

TEST_F(Merge, MergedFileHasTheUsersFileMode) {
    // The umask belongs to the whole process, so it is restored right after the merge and before
    // the first ASSERT can leave the test.
    const mode_t old = umask(027);
    const int result = MergeVideoAndSound(Job(100, 0), say);
    umask(old);
    ASSERT_EQ(result, kMergeOk);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(out).constData(), &st), 0);
    // An ordinary new file gets 0666 without the umask bits: 0666 & ~027 = 0640. A temporary
    // file's private 0600 kept through the rename would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
