/*
 * Checks the bytes CWaveFile leaves on disk by reading the file back and comparing it at fixed
 * offsets. The tests work in temporary folders, let the writer go out of scope so that the file is
 * closed, and then load the result through ReadAll. With an 18-byte format block the samples start
 * at 12 + 8 + 18 + 8 = 46, and the sizes sit at offsets 4, 16 and 42. The simulated disk limit
 * belongs to the process, not to one writer, so the test that sets it also has to put it back.
 */
#include "medialib/CWaveFile.h"
#include "medialib/DiskFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the bytes because offsets such as 42 are not aligned for a 32-bit read. The value comes
// out in host byte order, so the comparisons hold on a little-endian machine. The caller makes
// sure that at + 4 lies within b.
std::uint32_t U32(const QByteArray& b, int at) {
    std::uint32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(WaveFile, WritesRiffLayoutWithSizesFilledOnClose) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    const WaveFormatEx fmt = MakePcmFormat(22050, 2, 16);
    EXPECT_EQ(fmt.nBlockAlign, 4);
    EXPECT_EQ(fmt.nAvgBytesPerSec, 88200u);
    {
        CWaveFile wav(path, fmt);
        ASSERT_TRUE(wav.IsWriting());
        QByteArray buffer(4000, '\x11');
        EXPECT_TRUE(wav.Write(buffer.constData(), buffer.size()));
        // Already readable while open: a killed recording keeps its sound.
        const QByteArray partial = ReadAll(path);
        ASSERT_EQ(partial.size(), 46 + 4000);
        EXPECT_EQ(U32(partial, 4), std::uint32_t(partial.size() - 8));
        EXPECT_EQ(U32(partial, 42), 4000u);
        buffer.fill('\x22');
        EXPECT_TRUE(wav.Write(buffer.constData(), buffer.size()));
    }
    const QByteArray b = ReadAll(path);
    ASSERT_EQ(b.size(), 12 + 8 + 18 + 8 + 8000);
    EXPECT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(U32(b, 4), std::uint32_t(b.size() - 8));
    EXPECT_EQ(b.mid(8, 4), "WAVE");
    EXPECT_EQ(b.mid(12, 4), "fmt ");
    EXPECT_EQ(U32(b, 16), 18u);
    WaveFormatEx stored;
    // Copies the 18 bytes the file holds for the format, whatever padding the struct has in
    // memory.
    std::memcpy(&stored, b.constData() + 20, 18);
    EXPECT_EQ(stored.wFormatTag, 1);
    EXPECT_EQ(stored.nChannels, 2);
    EXPECT_EQ(stored.nSamplesPerSec, 22050u);
    EXPECT_EQ(stored.wBitsPerSample, 16);
    EXPECT_EQ(stored.cbSize, 0);
    EXPECT_EQ(b.mid(38, 4), "data");
    EXPECT_EQ(U32(b, 42), 8000u);
    EXPECT_EQ(b.at(46), '\x11');
    EXPECT_EQ(b.at(46 + 4000), '\x22');
}

TEST(WaveFile, ExtraFormatBytesAndOddDataArePadded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("b.wav");
    WaveFormatEx h = MakePcmFormat(11025, 1, 8);
    h.wFormatTag = 2;
    h.cbSize = 4;
    WaveFormatBlock block(18 + 4, 0xAB);
    std::memcpy(block.data(), &h, 18);
    {
        CWaveFile wav(path, block);
        EXPECT_TRUE(wav.Write("xyz", 3));
    }
    const QByteArray b = ReadAll(path);
    EXPECT_EQ(U32(b, 16), 22u);
    EXPECT_EQ(quint8(b.at(20 + 18)), 0xAB);
    EXPECT_EQ(b.mid(42, 4), "data");
    EXPECT_EQ(U32(b, 46), 3u);   // the data size counts samples only
    // The header is 12 + 8 + 22 + 8 = 50 bytes here; three samples and the pad make 54, and the
    // RIFF size counts the pad as well: 46.
    EXPECT_EQ(b.size(), 50 + 4); // plus one pad byte
    EXPECT_EQ(U32(b, 4), std::uint32_t(b.size() - 8));
}

TEST(WaveFile, ExistingOrUncreatableFileFailsEveryWrite) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("taken.wav");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const WaveFormatEx fmt = MakePcmFormat(22050, 1, 8);
    for (const QString& path : {existing, dir.filePath("no/such/dir/x.wav")}) {
        CWaveFile wav(path, fmt);
        EXPECT_FALSE(wav.IsWriting());
        EXPECT_FALSE(wav.Write("ab", 2));
    }
    EXPECT_EQ(ReadAll(existing), "keep");
}

TEST(WaveFile, FullDiskCountsOnlyTheBytesThatReachedTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.wav");
    // Room for the 46-byte header and 1000 sample bytes.
    velora::SetDiskSpaceForTests(46 + 1000);
    // Declared outside the block because the file has to be closed before it is read, while the
    // error can be asked only of a living writer.
    int wrote;
    int error;
    {
        CWaveFile wav(path, MakePcmFormat(22050, 2, 16));
        ASSERT_TRUE(wav.IsWriting());
        std::vector<std::uint8_t> buffer(4000, 7);
        wrote = wav.Write(buffer.data(), buffer.size());
        error = wav.LastError();
    }
    // Put back before the checks, since a failing ASSERT_EQ returns from the test and would leave
    // the limit to later ones.
    velora::SetDiskSpaceForTests(-1);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, ENOSPC);
    const QByteArray d = ReadAll(path);
    ASSERT_EQ(d.size(), 46 + 1000);
    EXPECT_EQ(U32(d, 42), 1000u);                      // data size: what the file holds
    EXPECT_EQ(U32(d, 4), std::uint32_t(d.size() - 8)); // RIFF size
    EXPECT_EQ(CWaveFile::SampleBytesIn(path), 1000);
}
