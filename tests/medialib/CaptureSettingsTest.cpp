/*
 * Checks how recording settings are chosen, stored in an INI file and read back, from the slider's
 * timing and the audio format up to whole configurations. The fixture's tests replace the device
 * query with one that answers from g_caps, so the preferred sound format is known; a test that
 * wants another device changes g_caps before it calls Reset or Load. Many of them write INI text
 * into a temporary folder, load it for a 1366 x 768 display and compare the fields with the reset
 * values. Results that depend on FFmpeg's encoders are compared with the library's own suggestion.
 */
#include "medialib/CaptureSettings.h"
#include "medialib/AudioInput.h"
#include "medialib/SettingsIni.h"
#include "medialib/VideoCompressor.h"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// The settings tests run against a device that takes a known set of formats.
unsigned g_caps = 0xFFF;
// Ignores the device number and reads g_caps at the time of the call, so a change made in the
// middle of a test counts from the next query on.
unsigned FakeCaps(int) {
    return g_caps;
}

// g_caps and the provider are global and outlive a test. SetUp therefore puts the full set of
// formats back each time, and TearDown takes the fake out so that tests without this fixture don't
// run against it.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        g_caps = 0xFFF;
        SetAudioCapsProvider(FakeCaps);
    }
    void TearDown() override { SetAudioCapsProvider(nullptr); }

    // Uses one path for each call and truncates it, so a second Write in a test replaces the first
    // file. The file is closed when f goes out of scope, which is before the caller can load it.
    QString Write(const QString& text) {
        const QString path = m_dir.filePath("rec.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }
    static QString Read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir m_dir;
    const QSize m_display{1366, 768};
};

} // namespace

// Up to 56 the lapse is 1000 / fps in whole milliseconds: 20 gives 37 fps and 1000 / 37 = 27. From
// 57 on the rate stays at 20 and the lapse grows, from one second at 57 to 30 at 86, then by two
// seconds a step, so 87 gives 32000 and 99 gives 30000 + 13 * 2000 = 56000. 100 gives 60000, and
// larger values stay there.
TEST(SliderTiming, MapsEveryRangeOfTheSlider) {
    struct Case {
        int v, fps, lapse;
    } cases[] = {
        {1, 200, 5},     {17, 40, 25},     {18, 39, 25},     {20, 37, 27},
        {56, 1, 1000},   {57, 20, 1000},   {86, 20, 30000},  {87, 20, 32000},
        {99, 20, 56000}, {100, 20, 60000}, {250, 20, 60000},
    };
    for (const Case& c : cases) {
        const SliderTiming t = SliderToTiming(c.v);
        EXPECT_EQ(t.framesPerSecond, c.fps) << "v=" << c.v;
        EXPECT_EQ(t.timeLapse, c.lapse) << "v=" << c.v;
    }
}

// The bits come in fours for 11025, 22050 and 44100 Hz, each four being mono 8, stereo 8, mono 16
// and stereo 16 bit. The order of preference is not the order of the bits: 0x7F lacks 0x80 and
// gives 0x10, although 0x20 and 0x40 are set, while 0x600 gives 0x400 rather than 0x200. An empty
// set also ends at 0x10, so a caller gets a usable format even from a device that reports nothing.
TEST(AudioFormatChoice, FirstSupportedInOrderElseMono8At22k) {
    struct Case {
        unsigned caps;
        unsigned bit;
        int rate, channels, bits;
    } cases[] = {
        {0xFFF, 0x80, 22050, 2, 16},  {0x7F, 0x10, 22050, 1, 8}, {0x2F, 0x20, 22050, 2, 8},
        {0x0F, 0x01, 11025, 1, 8},    {0x0A, 0x02, 11025, 2, 8}, {0x800, 0x800, 44100, 2, 16},
        {0x600, 0x400, 44100, 1, 16}, {0x0, 0x10, 22050, 1, 8},
    };
    for (const Case& c : cases) {
        const AudioFormatChoice f = ChooseFormatFromCaps(c.caps);
        EXPECT_EQ(f.capability, c.bit) << std::hex << c.caps;
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bitsPerSample, c.bits);
    }
    EXPECT_EQ(AudioFormatName(ChooseFormatFromCaps(0x80)), "22.05 kHz, stereo, 16-bit");
    EXPECT_EQ(AudioFormatName(ChooseFormatFromCaps(0x01)), "11.025 kHz, mono, 8-bit");
}

// ALSA's "null" device accepts whatever format it is asked for, so all twelve bits are set. A name
// that can't be opened gives an empty set instead of an error.
TEST(AudioFormatChoice, NullDeviceTakesAllTwelveFormats) {
    EXPECT_EQ(AudioFormatCapsOfPcm("null"), 0xFFFu);
    EXPECT_EQ(AudioFormatCapsOfPcm("no-such-pcm-device"), 0u);
}

TEST_F(Settings, ResetTakesDisplayDeviceFormatAndSuggestion) {
    CaptureSettings s;
    s.Reset(m_display);
    EXPECT_EQ(s.CaptureWidth, 1366);
    EXPECT_EQ(s.CaptureHeight, 768);
    EXPECT_EQ(s.WaveInSelected, 0x80);
    // Two channels of two bytes make 4 bytes a block, and 22050 blocks a second make 88200 bytes.
    EXPECT_EQ(s.RecordingFormat.nBlockAlign, 4);
    EXPECT_EQ(s.RecordingFormat.nAvgBytesPerSec, 88200u);
    // H.264 where this FFmpeg has libx264, Video 1 otherwise.
    EXPECT_EQ(s.Compressor(), SuggestedCompressor());
    EXPECT_TRUE(s.Compressor() == MakeFourCC("H264") || s.Compressor() == kFourCC_MSVC);
    // Stereo 16-bit at 22050 Hz gets MP3 when FFmpeg has the encoder, else ADPCM.
    ASSERT_TRUE(s.AudioCompression);
    const WaveFormatEx c = FormatHeader(s.CompressedFormat);
    EXPECT_TRUE(c.wFormatTag == WAVE_FORMAT_MPEGLAYER3 || c.wFormatTag == WAVE_FORMAT_ADPCM);
    EXPECT_EQ(c.nSamplesPerSec, 22050u);
    EXPECT_EQ(c.nChannels, 2);

    // The second Reset works on an object that already holds the stereo format, so the channels,
    // the depth and the block size derived from them all have to be replaced.
    g_caps = 0;
    s.Reset(m_display);
    EXPECT_EQ(s.AudioNumChannels, 1);
    EXPECT_EQ(s.AudioBitsPerSample, 8);
    EXPECT_EQ(s.RecordingFormat.nBlockAlign, 1);
}

TEST_F(Settings, MissingFileKeepsResetValues) {
    CaptureSettings s;
    // False only says that there was no file. The object is still filled, with the size taken from
    // the display passed in, so a caller can go on with it.
    EXPECT_FALSE(s.Load(m_dir.filePath("none.ini"), m_display));
    EXPECT_EQ(s.CaptureWidth, 1366);
    EXPECT_EQ(s.FramesPerSecond, 200);
}

// What the file does not say keeps the reset value: a configuration that
// never stored the section (the program's own config.ini holds other
// sections) records the whole screen with the device's preferred sound.
TEST_F(Settings, MissingSectionOrKeysKeepTheResetValues) {
    CaptureSettings reset;
    reset.Reset(m_display);
    // The CaptureWidth under [Other] must not be picked up: a key counts only inside its own
    // section.
    const QString path = Write("[Misc]\nDriverInstalled=1\n[Other]\nCaptureWidth=999\n");
    CaptureSettings s;
    // True means that the file was read, not that it holds the section.
    ASSERT_TRUE(s.Load(path, m_display));
    EXPECT_EQ(QRect(s.CaptureLeft, s.CaptureTop, s.CaptureWidth, s.CaptureHeight),
              QRect(QPoint(0, 0), m_display));
    EXPECT_EQ(s.WaveInSelected, 0x80);
    EXPECT_EQ(s.RecordingFormat.nChannels, 2);
    EXPECT_EQ(s.RecordingFormat.wBitsPerSample, 16);
    EXPECT_EQ(s.CompressedFormat, reset.CompressedFormat);
    EXPECT_EQ(s.AudioCompression, reset.AudioCompression);
    EXPECT_EQ(s.Compressor(), reset.Compressor());
    EXPECT_EQ(s.FramesPerSecond, 200);
    EXPECT_EQ(s.TimeLapse, 5);

    // Stored keys stay the user's; the others keep the reset values.
    const QString some = Write("[CaptureSettings]\nCaptureLeft=12\nAutoAdjust=yes\n"
                               "ValueAdjust=20\nFramesPerSecond=5\nTimeLapse=3\n"
                               "CompfccHandler=1129730893\nRecordAudio=TRUE\n");
    ASSERT_TRUE(s.Load(some, m_display));
    // Each missing value is filled in by itself. The stored left edge of 12 goes with the reset
    // width of 1366, and neither is adjusted to the other.
    EXPECT_EQ(QRect(s.CaptureLeft, s.CaptureTop, s.CaptureWidth, s.CaptureHeight),
              QRect(12, 0, 1366, 768));
    EXPECT_EQ(s.FramesPerSecond, 37); // the slider value wins with automatic timing
    // ValueAdjust=20 goes through the slider's table and gives 37 and 27; the stored 5 and 3 are
    // dropped.
    EXPECT_EQ(s.TimeLapse, 27);
    // 1129730893 is 0x4356534D, which read from the low byte up spells MSVC.
    EXPECT_EQ(s.CompfccHandler, kFourCC_MSVC);
    EXPECT_TRUE(s.RecordAudio);
    // Files from before the choice existed record the microphone.
    EXPECT_EQ(s.SoundSource, AudioSource::Microphone);
    EXPECT_EQ(s.WaveInSelected, 0x80);
    EXPECT_EQ(s.CompressedFormat, reset.CompressedFormat);

    // A stored mono format gets a suggestion of its own.
    const QString mono = Write("[CaptureSettings]\nWaveInSelected=64\nAudioNumChannels=1\n"
                               "AudioBitsPerSample=16\nCaptureWidth=320\nCaptureHeight=240\n");
    // 64 is 0x40, the bit for 22050 Hz mono 16-bit. The reset suggestion is a stereo one and would
    // not match this recording format, so the compressed format has to be suggested anew.
    ASSERT_TRUE(s.Load(mono, m_display));
    EXPECT_EQ(s.RecordingFormat.nChannels, 1);
    EXPECT_EQ(s.RecordingFormat.nSamplesPerSec, 22050u);
    ASSERT_FALSE(s.CompressedFormat.empty());
    EXPECT_EQ(FormatHeader(s.CompressedFormat).nChannels, 1);
    EXPECT_EQ(QSize(s.CaptureWidth, s.CaptureHeight), QSize(320, 240));
}

// The whole screen is not written down, so it follows the next display;
// an area the user chose is.
TEST_F(Settings, AWholeScreenAreaFollowsTheDisplay) {
    // The file starts with an area of its own, so Save has to take these keys out. Merely not
    // writing them would leave 320 x 240 in force.
    const QString path = Write("[CaptureSettings]\nCaptureWidth=320\nCaptureHeight=240\n");
    CaptureSettings s;
    s.Reset(m_display);
    ASSERT_TRUE(s.Save(path, m_display));
    EXPECT_FALSE(Read(path).contains("CaptureWidth")) << Read(path).toStdString();
    CaptureSettings projector;
    ASSERT_TRUE(projector.Load(path, QSize(1024, 768)));
    EXPECT_EQ(QSize(projector.CaptureWidth, projector.CaptureHeight), QSize(1024, 768));

    s.CaptureWidth = 1000;
    ASSERT_TRUE(s.Save(path, m_display));
    ASSERT_TRUE(projector.Load(path, QSize(1024, 768)));
    // Both displays are 768 high, so it is the width that tells the stored area from the
    // projector's whole screen.
    EXPECT_EQ(QSize(projector.CaptureWidth, projector.CaptureHeight), QSize(1000, 768));
}

// A number out of range is not moved to the nearest valid one: 3 gives the microphone, not Both.
// Text that is no number ends there too.
TEST_F(Settings, UnknownSoundSourceRecordsTheMicrophone) {
    const struct {
        const char* stored;
        AudioSource expected;
    } cases[] = {{"1", AudioSource::ComputerSound},
                 {"2", AudioSource::Both},
                 {"3", AudioSource::Microphone},
                 {"-1", AudioSource::Microphone},
                 {"speakers", AudioSource::Microphone}};
    for (const auto& c : cases) {
        const QString path = Write(QString("[CaptureSettings]\nSoundSource=%1\n").arg(c.stored));
        CaptureSettings s;
        ASSERT_TRUE(s.Load(path, m_display));
        EXPECT_EQ(s.SoundSource, c.expected) << c.stored;
    }
}

// The stored 128 is 0x80, which this device lacks. The stored channels and rate go with it, since
// they would contradict the bit chosen in its place.
TEST_F(Settings, UnsupportedStoredSelectionIsChosenByDevice) {
    g_caps = 0x04; // 11025 Hz mono 16-bit only
    const QString path = Write("[CaptureSettings]\nWaveInSelected=128\nAudioNumChannels=2\n"
                               "AudioBitsPerSample=16\nAudioSamplesPerSeconds=22050\n");
    CaptureSettings s;
    ASSERT_TRUE(s.Load(path, m_display));
    EXPECT_EQ(s.WaveInSelected, 0x04);
    EXPECT_EQ(s.RecordingFormat.nSamplesPerSec, 11025u);
    EXPECT_EQ(s.RecordingFormat.nChannels, 1);
    EXPECT_EQ(s.RecordingFormat.wBitsPerSample, 16);
}

TEST_F(Settings, SaveWritesKeysInOrderAndKeepsOtherLines) {
    const QString path = Write("; notes\n[Mine]\nA=1\n\n[CaptureSettings]\nCompQuality=1\n"
                               "Unknown=7\n\n[Tail]\nB=2\n");
    CaptureSettings s;
    s.Reset(m_display);
    s.CaptureTop = 8; // an area of the user's: written too
    s.CompfccHandler = MakeFourCC("CVID");
    // The leading zero byte must survive: the block is written as two upper-case digits a byte,
    // here 00AB7F, and a conversion that treated it as text would stop at once.
    s.VideoCompressParams = {0x00, 0xAB, 0x7F};
    ASSERT_TRUE(s.Save(path, m_display));
    const QString text = Read(path);
    // CompQuality is replaced where it stands and the unknown key stays behind it. Keys the
    // section lacks are added at its end, before the blank line that parts it from [Tail].
    EXPECT_TRUE(text.startsWith("; notes\n[Mine]\nA=1\n\n[CaptureSettings]\nCompQuality=7000\n"
                                "Unknown=7\nRecordAudio=0\nAudioDeviceID=-1\n"));
    EXPECT_TRUE(
        text.endsWith(QString("RestrictVideoCodecs=0\nVideoCompressParams=00AB7F\n"
                              "FileFormat=%1\n\n[Tail]\nB=2\n")
                          .arg(SuggestedFileFormat() == RecordingFileFormat::Mp4 ? "MP4" : "AVI")))
        << text.toStdString();
    // CompQuality is not listed, because it was in the file already and so stands ahead of these
    // keys.
    const QStringList order = {
        "RecordAudio",         "AudioDeviceID",       "WaveInSelected",
        "AudioBitsPerSample",  "AudioNumChannels",    "AudioSamplesPerSeconds",
        "AudioCompression",    "SizeWaveFormatEx",    "WaveFormatEx",
        "SoundSource",         "InterleaveFrames",    "InterleaveFactor",
        "InterleaveUnit",      "CaptureLeft",         "CaptureTop",
        "CaptureWidth",        "CaptureHeight",       "FixedLeftTop",
        "AutoAdjust",          "ValueAdjust",         "TimeLapse",
        "KeyFramesEvery",      "FramesPerSecond",     "CompfccHandler",
        "CompressorStateSize", "RestrictVideoCodecs", "VideoCompressParams",
        "FileFormat"};
    int at = 0;
    for (const QString& key : order) {
        // The leading newline keeps WaveFormatEx from matching inside SizeWaveFormatEx. The search
        // starts at the previous hit, so a key that comes too early isn't found; indexOf then
        // gives -1, which fails the check even while at is 0.
        const int next = text.indexOf("\n" + key + "=", at);
        EXPECT_GT(next, at - 1) << key.toStdString();
        at = next;
    }
    EXPECT_TRUE(text.contains(QString("\nSizeWaveFormatEx=%1\n").arg(kMaxCompressedFormatSize)));
    // The code is stored as a decimal number: CVID with its first letter in the lowest byte is
    // 0x44495643, or 1145656899.
    EXPECT_TRUE(text.contains("\nCompfccHandler=1145656899\n"));
}

TEST_F(Settings, RoundTripKeepsEveryValue) {
    const QString path = m_dir.filePath("rt.ini");
    CaptureSettings a;
    a.Reset(m_display);
    a.RecordAudio = true;
    a.AudioDeviceID = 2;
    a.CaptureLeft = 10;
    a.CaptureTop = 20;
    a.CaptureWidth = 640;
    a.CaptureHeight = 480;
    a.FixedLeftTop = true;
    a.CompQuality = 5500;
    a.AutoAdjust = false;
    a.ValueAdjust = 30;
    a.TimeLapse = 40;
    a.FramesPerSecond = 25;
    a.KeyFramesEvery = 50;
    a.InterleaveUnit = 1;
    a.InterleaveFactor = 3;
    a.InterleaveFrames = false;
    a.CompfccHandler = MakeFourCC("MJPG");
    a.VideoCompressParams = {1, 2, 3, 250};
    a.RestrictVideoCodecs = true;
    a.FileFormat = RecordingFileFormat::Avi; // not what a new configuration gets
    a.SoundSource = AudioSource::Both;
    a.Save(path, m_display);
    CaptureSettings b;
    // The other display size makes sure that the area comes from the file and not from the screen.
    ASSERT_TRUE(b.Load(path, QSize(800, 600)));
    EXPECT_EQ(b.RecordAudio, a.RecordAudio);
    EXPECT_EQ(b.AudioDeviceID, 2);
    EXPECT_EQ(b.SoundSource, AudioSource::Both);
    EXPECT_EQ(b.WaveInSelected, a.WaveInSelected);
    EXPECT_EQ(b.RecordingFormat.nAvgBytesPerSec, a.RecordingFormat.nAvgBytesPerSec);
    EXPECT_EQ(b.AudioCompression, a.AudioCompression);
    EXPECT_EQ(b.CompressedFormat, a.CompressedFormat);
    EXPECT_EQ(QRect(b.CaptureLeft, b.CaptureTop, b.CaptureWidth, b.CaptureHeight),
              QRect(10, 20, 640, 480));
    EXPECT_TRUE(b.FixedLeftTop);
    EXPECT_EQ(b.CompQuality, 5500);
    EXPECT_FALSE(b.AutoAdjust);
    EXPECT_EQ(b.ValueAdjust, 30);
    EXPECT_EQ(b.TimeLapse, 40); // no slider recompute without automatic timing
    EXPECT_EQ(b.FramesPerSecond, 25);
    EXPECT_EQ(b.KeyFramesEvery, 50);
    EXPECT_EQ(b.InterleaveUnit, 1);
    EXPECT_EQ(b.InterleaveFactor, 3);
    EXPECT_FALSE(b.InterleaveFrames);
    EXPECT_EQ(b.CompfccHandler, MakeFourCC("MJPG"));
    EXPECT_EQ(b.VideoCompressParams, a.VideoCompressParams);
    EXPECT_TRUE(b.RestrictVideoCodecs);
    EXPECT_EQ(b.FileFormat, RecordingFileFormat::Avi);
}

// New configurations record what SuggestedFileFormat gives (MP4 where
// FFmpeg has H.264 and AAC); a setup stored before the choice existed keeps
// recording AVI.
TEST_F(Settings, FileFormatOfNewAndStoredSetups) {
    const RecordingFileFormat fresh = SuggestedFileFormat();
    const RecordingFileFormat avi = RecordingFileFormat::Avi;
    // A stored MP4 is expected to give fresh, not Mp4 outright: where the suggestion is AVI, a
    // file that asks for MP4 gets AVI as well. Blanks and case around the name don't matter. An
    // unknown name such as MKV gives AVI, even where the suggestion is MP4.
    struct Case {
        const char* ini; // null: no file
        RecordingFileFormat want;
    } cases[] = {
        {nullptr, fresh},
        {"[Misc]\nDriverInstalled=1\n", fresh},
        {"[CaptureSettings]\nCompfccHandler=875967048\n", avi},
        {"[CaptureSettings]\nFileFormat=AVI\n", avi},
        {"[CaptureSettings]\nFileFormat=MP4\n", fresh},
        {"[CaptureSettings]\nFileFormat= mp4 \n", fresh},
        {"[CaptureSettings]\nFileFormat=MKV\n", avi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        CaptureSettings s;
        // The result is not checked, since the case without a file returns false and still has to
        // set the format.
        s.Load(c.ini ? Write(c.ini) : m_dir.filePath("none.ini"), m_display);
        EXPECT_EQ(s.FileFormat, c.want);
    }
    // What a new configuration got is stored, so it stays.
    CaptureSettings s;
    s.Reset(m_display);
    const QString path = m_dir.filePath("new.ini");
    // The saved file has the section, so without a FileFormat key it would pass for an old setup
    // and come back as AVI.
    s.Save(path, m_display);
    CaptureSettings again;
    ASSERT_TRUE(again.Load(path, m_display));
    EXPECT_EQ(again.FileFormat, fresh);
}

TEST_F(Settings, MalformedOrShortBlocksAreReplaced) {
    CaptureSettings good;
    good.Reset(m_display);
    // The suggested block as Save would write it, two upper-case digits a byte, so that each case
    // spoils one thing in a block that is otherwise valid.
    const QString suggested = [&] {
        QString h;
        for (auto b : good.CompressedFormat)
            h += QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
        return h;
    }();
    // The first case has the right length but wrong digits. In the second, 20 digits are only 10
    // bytes of format, and 0102 is two bytes where CompressorStateSize promises three.
    struct Case {
        QString format;
        QString state;
    } cases[] = {
        {"ZZ" + suggested.mid(2), "0102G3"}, // not hexadecimal
        {suggested.left(20), "0102"},        // fewer bytes than the size says
    };
    for (const Case& c : cases) {
        const QString path =
            Write(QString("[CaptureSettings]\nWaveInSelected=128\nAudioNumChannels=2\n"
                          "AudioBitsPerSample=16\nAudioSamplesPerSeconds=22050\n"
                          "SizeWaveFormatEx=%1\nWaveFormatEx=%2\n"
                          "CompressorStateSize=3\nVideoCompressParams=%3\n")
                      .arg(kMaxCompressedFormatSize)
                      .arg(c.format, c.state));
        CaptureSettings s;
        ASSERT_TRUE(s.Load(path, m_display));
        // A damaged block is dropped as a whole, not used up to the bad digit. The format falls
        // back to the suggestion, which equals that of a reset because the stored sound format is
        // the same. The encoder state has no such substitute and ends up empty.
        EXPECT_EQ(s.CompressedFormat, good.CompressedFormat);
        EXPECT_TRUE(s.AudioCompression);
        EXPECT_TRUE(s.VideoCompressParams.empty());
    }
}

TEST(CompressedFormat, SuggestionsAndTheirDescription) {
    const WaveFormatEx stereo = MakePcmFormat(22050, 2, 16);
    const auto pcm = SuggestAudioFormat(WAVE_FORMAT_PCM, stereo);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(DescribeAudioFormat(*pcm), "22050 Hz, 16 Bit, Stereo      88200 Bytes/sec");
    const auto adpcm = SuggestAudioFormat(WAVE_FORMAT_ADPCM, MakePcmFormat(22050, 1, 16));
    ASSERT_TRUE(adpcm);
    EXPECT_EQ(adpcm->size(), std::size_t(kMaxCompressedFormatSize));
    EXPECT_EQ(FormatHeader(*adpcm).nBlockAlign, 512);
    // A mono block of 512 bytes has a 7-byte header that holds two samples, and two more samples
    // in each of the other 505 bytes: 1012 in all. 22050 * 512 / 1012 gives 11155 bytes a second,
    // rounded down.
    EXPECT_EQ(DescribeAudioFormat(*adpcm), "22050 Hz, 4 Bit, Mono      11155 Bytes/sec");
    // Without an MP3 encoder there may be no suggestion, and the check is left out.
    if (const auto mp3 = SuggestAudioFormat(WAVE_FORMAT_MPEGLAYER3, stereo)) {
        // No bit depth: the line leaves it out.
        EXPECT_EQ(DescribeAudioFormat(*mp3), "22050 Hz, Stereo      7000 Bytes/sec");
    }
    // An empty block has no header to read, so it has to be caught before the fields are looked
    // at.
    EXPECT_EQ(DescribeAudioFormat({}), "None Available");
}

TEST(SettingsIni, ValuesAndReplacement) {
    QTemporaryDir dir;
    CSettingsIni ini;
    EXPECT_FALSE(ini.Load(dir.filePath("none.ini")));
    ini.SetValue("S", "K", "1");
    ini.SetValue("T", "K", "2");
    // The value is replaced in place and the key takes the new spelling, while the heading stays
    // [S]. The L set next goes to the end of [S], ahead of [T], not to the end of the file.
    ini.SetValue("s", "k", "3"); // names match without regard to case
    ini.SetValue("S", "L", "4");
    EXPECT_EQ(ini.Lines(), QStringList({"[S]", "k=3", "L=4", "[T]", "K=2"}));
    EXPECT_EQ(ini.Value("S", "K").value_or("?"), "3");
    // L exists only under S. A missing key gives no value at all, which a caller can tell from an
    // empty one.
    EXPECT_FALSE(ini.Value("T", "L"));
    ASSERT_TRUE(ini.Save(dir.filePath("a.ini")));
    CSettingsIni back;
    ASSERT_TRUE(back.Load(dir.filePath("a.ini")));
    EXPECT_EQ(back.Lines(), ini.Lines());
}
