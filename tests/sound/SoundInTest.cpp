/*
 * Exercises CSoundIn on ALSA's null device, which delivers silence without any hardware, and
 * checks the WAV files it leaves behind. A recording runs in the background between StartOnDevice
 * and Stop or the destructor, so tests sleep or poll before looking at its state. Files are read
 * only after the recorder has closed them, when the header sizes must agree with the file's
 * length. Failure cases check that a refused start or a failed write leaves the object usable.
 */
#include "medialib/CSoundIn.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Copies the bytes because header fields such as the one at 42 are not aligned for a direct read.
// WAV numbers are little-endian, so this relies on a little-endian host. The caller must make sure
// that at + 4 lies within the data.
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

// Four bytes per frame, and so 22050 * 4 = 88200 bytes per second.
const WaveFormatEx kStereo16 = MakePcmFormat(22050, 2, 16);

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
    // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the
    // data chunk's head. The RIFF size at 4 leaves out the first 8 bytes, and the data length at
    // 42 leaves out all 46.
    ASSERT_GE(b.size(), 46);
    EXPECT_EQ(U32(b, 4), std::uint32_t(b.size() - 8));
    EXPECT_EQ(U32(b, 16), 18u);
    const std::uint32_t data = U32(b, 42);
    EXPECT_EQ(data, std::uint32_t(b.size() - 46));
    EXPECT_EQ(data % 4000, 0u); // whole buffers of 1000 stereo 16-bit frames
    // Kept to real time: about 400 ms of sound at 88200 bytes a second.
    EXPECT_GE(data, 8000u);
    // 400 ms is about 35280 bytes. The limits accept anything from two buffers to one second, so a
    // slow machine passes but a device read without pacing does not.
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
    // The call only proposes a name; it doesn't create the file.
    EXPECT_FALSE(QFileInfo::exists(name));
}

TEST(SoundIn, SetFolderRefusesEmptyAndUncreatableFolders) {
    QTemporaryDir dir;
    CSoundIn sound;
    EXPECT_FALSE(sound.SetFolder(QString()));
    ASSERT_TRUE(sound.SetFolder(dir.filePath("made/here")));
    EXPECT_TRUE(QFileInfo(dir.filePath("made/here")).isDir());
    Touch(dir.filePath("plain"));
    // "plain" is a file, so no folder can be made beneath it.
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
    sound.Stop(); // harmless when closed
}

TEST(SoundIn, UnwritableFileStopsRecordingButCountsAsData) {
    QTemporaryDir dir;
    const QString taken = dir.filePath("taken.wav");
    // The file already exists, and the recorder refuses to write over it. StartOnDevice still
    // succeeds, because the failure shows only later, when recording is under way.
    Touch(taken);
    CSoundIn sound;
    ASSERT_TRUE(sound.StartOnDevice("null", &kStereo16, &taken));
    // Waits at most 2 seconds (200 * 10 ms) for the recorder to stop itself.
    for (int i = 0; i < 200 && sound.IsRecording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(sound.IsRecording());
    EXPECT_TRUE(sound.DataReceived());
    // Buffers may come back after the recording flag has dropped, so they get a wait of their own.
    for (int i = 0; i < 200 && sound.BuffersOut(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sound.BuffersOut(), 0);
    EXPECT_EQ(ReadAll(taken).size(), 0);
    // The recorder can be started again on a new file.
    const QString next = dir.filePath("next.wav");
    // A null format reuses the one from the failed recording; the sample rate at offset 24 proves
    // it. Stopping at once must still leave a complete header.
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
        // No Stop here: leaving the scope has to finish the header and close the file before it is
        // read.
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
        // Delays of 0, 1 and 2 ms over 20 rounds shift the moment at which the destructor meets
        // the failing write, to catch different interleavings.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        // The destructor stops while the recorder's own stop may be queued.
    }
    EXPECT_EQ(ReadAll(taken).size(), 0);
}
