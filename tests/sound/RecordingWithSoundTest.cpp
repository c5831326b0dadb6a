/*
 * Records a fake 64 by 48 screen together with sound from ALSA's null device, then probes the
 * finished AVI. The sound goes first into a temporary WAV beside the video, and a merge that
 * continues after StopCapture joins them into the final file. The test therefore waits for the
 * merge count to reach zero before it looks at streams, codec and length.
 */
#include "../medialib/FakeMirror.h"
#include "../medialib/MediaTestHelpers.h"
#include "medialib/AudioInput.h"
#include "medialib/CaptureSettings.h"
#include "medialib/velora.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes the protected settings writable, so the test can fit the capture size to the fake mirror.
class SoundRecorder : public CVncCapture {
  public:
    SoundRecorder(IVeloraTarget* t, std::unique_ptr<FakeMirror> m) : CVncCapture(t, std::move(m)) {}
    CaptureSettings& S() { return MutableSettings(); }
};

// ALSA's "default" made the null device through a private configuration.
void UseNullAsDefault(const QTemporaryDir& home) {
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
    // Returns as soon as no merge is left, or gives up after 30 seconds.
    WaitUntil([&] { return rec.GetMergeCount() == 0; }, 30000);

    // A recording that ends normally posts nothing but (1, 0), if anything.
    for (const auto& [w, l] : target.Posts())
        EXPECT_EQ(l, 0) << w;
    const auto info = Probe(dir.filePath("CapMovie/final.avi"));
    ASSERT_EQ(info.value("format.nb_streams"), "2") << dir.path().toStdString();
    QString audio;
    // Either stream may come first in the file, so the audio index is looked up.
    for (const QString& n : {QString("0"), QString("1")})
        if (info.value(n + ".codec_type") == "audio")
            audio = n;
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(info.value(audio + ".codec_name"), "pcm_s16le");
    // The sound runs as long as the recording did (the stream's length counts
    // sample frames).
    const double seconds = info.value(audio + ".nb_frames").toDouble() / 22050.0;
    // The recording slept for 1.5 seconds, about 33075 sample frames at 22050 Hz. The wide limits
    // leave room for start-up and stopping delays on a busy machine.
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 2.5);
}
