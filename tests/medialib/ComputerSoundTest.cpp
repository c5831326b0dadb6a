/*
 * Makes real recordings and measures which tones ended up in the WAV files. A private sound server
 * plays a different tone into each of two sinks, Record runs a CSoundIn while they sound, and
 * LevelsIn gives the strength of each frequency in the left channel, which shows the sources that
 * were heard. The tones have to be playing before Record is called. Two tests need no server: one
 * mixes samples directly, the other checks that recording falls back to the microphone when no
 * server answers.
 */
#include "PrivateSoundServer.h"
#include "medialib/CSoundIn.h"
#include "medialib/MixedSource.h"
#include "medialib/NoteBox.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const WaveFormatEx kStereo16 = MakePcmFormat(22050, 2, 16);
constexpr double kSpeakerHz = 440;
constexpr double kMicHz = 1250;
// No sink plays this frequency. Its level is the control: noise or distortion strong enough to
// pass for a tone would show up here too.
constexpr double kUnplayedHz = 800;

// Records `source` from `micDevice` for about a second while the tones play.
QString Record(AudioSource source, const std::string& micDevice, const QTemporaryDir& dir,
               AudioSource* used = nullptr) {
    const QString name = dir.filePath(QStringLiteral("rec%1.wav").arg(int(source)));
    CSoundIn sound;
    sound.SetSource(source);
    // An empty name tells the caller that recording didn't start; `used` then keeps its old value.
    if (!sound.StartOnDevice(micDevice, &kStereo16, &name))
        return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Stop comes before the name is handed out, so the tests measure a finished file.
    sound.Stop();
    if (used)
        *used = sound.SourceInUse();
    return name;
}

struct Levels {
    double speaker, mic, unplayed;
};
Levels LevelsIn(const QString& wav) {
    // The channel count and the rate given here must match kStereo16, or the tones would be looked
    // for at the wrong frequencies.
    const auto left = WavChannel(wav, 0, 2);
    return {ToneLevel(left, kSpeakerHz, 22050), ToneLevel(left, kMicHz, 22050),
            ToneLevel(left, kUnplayedHz, 22050)};
}

} // namespace

// In 8 bits the silence level is counted once: 200 + 20 - 128 = 92, while 250 + 250 - 128 = 372 is
// held at 255 and 10 + 10 - 128 at 0. In 16 bits 40000 becomes 32767 (FF 7F) and -40000 becomes
// -32768 (00 80).
TEST(MixSamples, AddsAndClipsInsteadOfWrapping) {
    const struct {
        unsigned bits;
        std::vector<std::uint8_t> a, b, sum;
    } cases[] = {
        // 8-bit unsigned: 128 is silence.
        {8, {128, 200, 250, 10, 0}, {128, 20, 250, 10, 255}, {128, 92, 255, 0, 127}},
        // 16-bit little-endian: 1000 + 2000, 30000 + 10000, -30000 + -10000.
        {16,
         {0xE8, 0x03, 0x30, 0x75, 0xD0, 0x8A},
         {0xD0, 0x07, 0x10, 0x27, 0xF0, 0xD8},
         {0xB8, 0x0B, 0xFF, 0x7F, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        // The sum is written over the first buffer, so the case's own data is copied.
        auto mixed = c.a;
        MixSamplesClipped(mixed.data(), c.b.data(), mixed.size(), c.bits);
        EXPECT_EQ(mixed, c.sum) << c.bits << "-bit";
    }
}

class ComputerSound : public ::testing::Test {
  protected:
    void SetUp() override {
        // Start returns the reason for a failure, or an empty text. A machine without the server
        // skips these tests instead of failing them.
        if (const QString why = m_server.Start(); !why.isEmpty())
            GTEST_SKIP() << "no private sound server: " << why.toStdString();
    }
    // A tone into each sink, playing by the time this returns.
    bool PlayBothTones() {
        if (!m_server.PlayTone("speakers", kSpeakerHz, 4) || !m_server.PlayTone("mic", kMicHz, 4))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return true;
    }
    PrivateSoundServer m_server;
    QTemporaryDir m_dir;
};

TEST_F(ComputerSound, RecordsWhatIsPlayedIntoTheDefaultOutput) {
    ASSERT_TRUE(PlayBothTones());
    // The microphone device is ALSA's "null": only the speakers are heard.
    AudioSource used{};
    const QString wav = Record(AudioSource::ComputerSound, "null", m_dir, &used);
    ASSERT_FALSE(wav.isEmpty());
    EXPECT_EQ(used, AudioSource::ComputerSound);
    const Levels l = LevelsIn(wav);
    EXPECT_GT(l.speaker, 500) << l.speaker; // a tone with gaps on a busy machine still counts
    // The microphone's tone plays in the other sink, so hearing it would mean that the wrong sink
    // was recorded.
    EXPECT_LT(l.mic, 200) << l.mic;
    EXPECT_LT(l.unplayed, 200) << l.unplayed;
}

TEST_F(ComputerSound, BothMixesTheMicrophoneWithTheComputerSound) {
    ASSERT_TRUE(PlayBothTones());
    // ALSA's "pulse" device records the server's default input: the "mic"
    // sink's monitor.
    AudioSource used{};
    const QString wav = Record(AudioSource::Both, "pulse", m_dir, &used);
    ASSERT_FALSE(wav.isEmpty()) << "ALSA's pulse plugin (libasound2-plugins) is needed";
    EXPECT_EQ(used, AudioSource::Both);
    const Levels l = LevelsIn(wav);
    EXPECT_GT(l.speaker, 500) << l.speaker; // a tone with gaps on a busy machine still counts
    EXPECT_GT(l.mic, 500) << l.mic;
    EXPECT_LT(l.unplayed, 200) << l.unplayed;

    // The microphone alone does not hear the speakers.
    const QString mic = Record(AudioSource::Microphone, "pulse", m_dir, &used);
    ASSERT_FALSE(mic.isEmpty());
    EXPECT_EQ(used, AudioSource::Microphone);
    const Levels m = LevelsIn(mic);
    EXPECT_GT(m.mic, 500) << m.mic;
    EXPECT_LT(m.speaker, 200) << m.speaker;
}

namespace {
std::atomic<int> g_notes{0};
// Counts only notes that mention the sound server, so an unrelated message doesn't disturb the
// total.
int CountNote(const QString& text, NoteStyle) {
    if (text.contains(QStringLiteral("sound server")))
        ++g_notes;
    return 1;
}
} // namespace

TEST(ComputerSoundWithoutServer, SaysSoOnceAndRecordsTheMicrophone) {
    // A server address where nothing listens.
    QTemporaryDir dir;
    const QByteArray old = qgetenv("PULSE_SERVER");
    // PulseAudio clients take the server's address from this variable, so it has to be set before
    // the first recording.
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("nobody-listens")).toUtf8());
    SetNoteBoxHook(CountNote);
    for (AudioSource source : {AudioSource::ComputerSound, AudioSource::Both}) {
        AudioSource used{};
        const QString wav = Record(source, "null", dir, &used);
        ASSERT_FALSE(wav.isEmpty());
        EXPECT_EQ(used, AudioSource::Microphone);
        // The fallback has to deliver sound data, not just a file with a header.
        EXPECT_GT(CWaveFile::SampleBytesIn(wav), 0);
    }
    SetNoteBoxHook(nullptr);
    qputenv("PULSE_SERVER", old);
    // Two recordings fell back, but the user is told once, not once for each.
    EXPECT_EQ(g_notes.load(), 1);
}
