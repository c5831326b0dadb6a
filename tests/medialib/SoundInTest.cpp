#include "medialib/AlsaSource.h"
#include "medialib/CSoundIn.h"
#include "medialib/CWaveFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::uint32_t U32(const QByteArray& b, int at) {
    std::uint32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

const WaveFormatEx kStereo16 = MakePcmFormat(22050, 2, 16);

void WaitUntilTrue(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms / 5 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

TEST(SoundIn, CapturesFromNullDeviceIntoTemporaryWav) {
    QTemporaryDir dir;
    CSoundIn sound;
    ASSERT_TRUE(sound.SetFolder(dir.path()));
    sound.SetThreadPriorityTimeCritical();
    ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, nullptr));
    const QString name = sound.FileName();
    EXPECT_EQ(name, dir.path() + "/~temp001.wav");
    EXPECT_EQ(sound.BuffersOut(), 3);

    // A second start while the device is open is refused and changes nothing.
    EXPECT_FALSE(sound.StartOnDevice("null", &kStereo16, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(sound.DataReceived());
    EXPECT_EQ(sound.FileName(), name);
    sound.Stop();
    EXPECT_EQ(sound.BuffersOut(), 0);
    EXPECT_FALSE(sound.IsRecording());

    const QByteArray b = ReadAll(name);
    ASSERT_GE(b.size(), 46);
    EXPECT_EQ(U32(b, 4), std::uint32_t(b.size() - 8));
    EXPECT_EQ(U32(b, 16), 18u);
    const std::uint32_t data = U32(b, 42);
    EXPECT_EQ(data, std::uint32_t(b.size() - 46));
    EXPECT_EQ(data % 4000, 0u); // whole buffers of 1000 stereo 16-bit frames
    // Kept to real time: about 400 ms of sound at 88200 bytes a second.
    EXPECT_GE(data, 8000u);
    EXPECT_LE(data, 88200u);
}

TEST(SoundIn, NextRecordingAvoidsExistingTemporaryName) {
    QTemporaryDir dir;
    Touch(dir.path() + "/~temp001.wav");
    CSoundIn sound;
    ASSERT_TRUE(sound.SetFolder(dir.path()));
    const QString name = sound.GetTempWaveFileName();
    EXPECT_TRUE(name.startsWith(dir.path() + "/~temp"));
    EXPECT_TRUE(name.endsWith(".wav"));
    EXPECT_NE(name, dir.path() + "/~temp001.wav");
    EXPECT_FALSE(QFileInfo::exists(name));
}

TEST(SoundIn, SetFolderRefusesEmptyAndUncreatableFolders) {
    QTemporaryDir dir;
    CSoundIn sound;
    EXPECT_FALSE(sound.SetFolder(QString()));
    ASSERT_TRUE(sound.SetFolder(dir.filePath("made/here")));
    EXPECT_TRUE(QFileInfo(dir.filePath("made/here")).isDir());
    Touch(dir.filePath("plain"));
    EXPECT_FALSE(sound.SetFolder(dir.filePath("plain/sub")));
    // The old folder stays in use.
    EXPECT_TRUE(sound.GetTempWaveFileName().startsWith(dir.filePath("made/here")));
}

TEST(SoundIn, UnknownDeviceDoesNotStart) {
    QTemporaryDir dir;
    CSoundIn sound;
    sound.SetFolder(dir.path());
    EXPECT_FALSE(sound.StartOnDevice("no-such-pcm-device", &kStereo16, nullptr));
    EXPECT_FALSE(sound.IsRecording());
    EXPECT_EQ(sound.BuffersOut(), 0);
    // No empty WAV file is left for the start that failed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    sound.Stop(); // harmless when closed
}

TEST(SoundIn, UnwritableFileStopsRecordingButCountsAsData) {
    QTemporaryDir dir;
    const QString taken = dir.filePath("taken.wav");
    Touch(taken);
    CSoundIn sound;
    ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &taken));
    for (int i = 0; i < 200 && sound.IsRecording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(sound.IsRecording());
    EXPECT_TRUE(sound.DataReceived());
    for (int i = 0; i < 200 && sound.BuffersOut(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sound.BuffersOut(), 0);
    EXPECT_EQ(ReadAll(taken).size(), 0);
    // The recorder can be started again on a new file.
    const QString next = dir.filePath("next.wav");
    EXPECT_TRUE(sound.StartOnDevice("null", nullptr, &next));
    sound.Stop();
    EXPECT_EQ(U32(ReadAll(next), 24), 22050u); // the format was kept
}

TEST(SoundIn, DestructorClosesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.wav");
    {
        CSoundIn sound;
        ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &path));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const QByteArray b = ReadAll(path);
    ASSERT_GE(b.size(), 46);
    EXPECT_EQ(U32(b, 4), std::uint32_t(b.size() - 8));
    EXPECT_EQ(U32(b, 42), std::uint32_t(b.size() - 46));
}

TEST(SoundIn, OwnerStopAndFailedWriteStopDoNotCollide) {
    QTemporaryDir dir;
    const QString taken = dir.filePath("taken.wav");
    Touch(taken);
    for (int i = 0; i < 20; ++i) {
        CSoundIn sound;
        ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &taken));
        if (i % 2 == 0) {
            // The failed write's own stop comes first; the owner's finds it done.
            WaitUntilTrue([&] { return !sound.IsRecording() && sound.BuffersOut() == 0; });
            EXPECT_FALSE(sound.IsRecording()) << i;
            EXPECT_EQ(sound.BuffersOut(), 0) << i;
        } else {
            // Both at once: the owner stops while the recorder's stop may be queued.
            WaitUntilTrue([&] { return sound.DataReceived() != 0; });
            sound.Stop();
            EXPECT_FALSE(sound.IsRecording()) << i;
            EXPECT_EQ(sound.BuffersOut(), 0) << i;
        }
        // A file that never opened costs the sound, not the recording.
        EXPECT_EQ(sound.WriteError(), 0);
        EXPECT_TRUE(sound.DataReceived());
    }
    EXPECT_EQ(ReadAll(taken).size(), 0);
}

namespace {

// A capture device that was unplugged: every call fails for good.
std::atomic<int> g_deadCalls{0};
int DeadWait(snd_pcm_t*, int) {
    ++g_deadCalls;
    return -ENODEV;
}
long DeadRead(snd_pcm_t*, void*, unsigned long) {
    ++g_deadCalls;
    return -ENODEV;
}
int DeadRecover(snd_pcm_t*, int error, int) {
    return error;
}
const AlsaSource::PcmOps kDeadDevice{DeadWait, DeadRead, DeadRecover};

} // namespace

TEST(SoundIn, DeviceThatDiesStopsTheSoundInsteadOfSpinning) {
    QTemporaryDir dir;
    const QString name = dir.filePath("dead.wav");
    g_deadCalls = 0;
    AlsaSource::SetPcmOpsForTests(&kDeadDevice);
    CSoundIn sound;
    sound.SetThreadPriorityTimeCritical();
    const bool started = sound.StartOnDevice("null", &kStereo16, &name);
    WaitUntilTrue([&] { return !sound.IsRecording() && sound.BuffersOut() == 0; });
    const int calls = g_deadCalls.load();
    AlsaSource::SetPcmOpsForTests(nullptr);
    ASSERT_TRUE(started);
    EXPECT_FALSE(sound.IsRecording());
    EXPECT_TRUE(sound.DeviceFailed());
    // A handful of tries, not a loop that runs as fast as it can.
    EXPECT_LT(calls, 50);
    EXPECT_EQ(sound.BuffersOut(), 0);
    // The file is complete (sizes written), holding no samples.
    const QByteArray d = ReadAll(name);
    ASSERT_EQ(d.size(), 46);
    EXPECT_EQ(U32(d, 4), 38u);
}

TEST(SoundIn, HeldSoundStartsAtThePicturesFirstInstant) {
    QTemporaryDir dir;
    const QString name = dir.filePath("held.wav");
    CSoundIn sound;
    sound.HoldUntilPictureStarts();
    ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &name));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Nothing reaches the file before the picture starts.
    EXPECT_EQ(CWaveFile::SampleBytesIn(name), 0);
    const auto pictureStart = std::chrono::steady_clock::now();
    sound.PictureStarts(pictureStart);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sound.Stop();
    const double kept = double(CWaveFile::SampleBytesIn(name)) / kStereo16.nAvgBytesPerSec;
    const double sincePicture =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pictureStart).count();
    // The 400 ms before the picture are gone; one buffer (45 ms) of slack.
    EXPECT_LT(kept, sincePicture + 0.05);
    EXPECT_GT(kept, sincePicture - 0.15);
}

TEST(SoundIn, HeldSoundIsKeptWhenThePictureNeverStarts) {
    QTemporaryDir dir;
    const QString name = dir.filePath("never.wav");
    CSoundIn sound;
    sound.HoldUntilPictureStarts();
    ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &name));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sound.Stop();
    EXPECT_GT(CWaveFile::SampleBytesIn(name), 4 * 4000);
}
