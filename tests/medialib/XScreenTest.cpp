// The capture engine and the recorder on the real X server.
#include "MediaTestSupport.h"

#include "medialib/CVncDriver.h"
#include "medialib/CaptureSettings.h"
#include "medialib/VideoCompressor.h"
#include "medialib/velora.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

namespace {

// Paints rectangles straight onto the root window.
class RootPainter {
  public:
    // The painter holds its own connection to the server. The graphics context is made only when
    // the connection opened, so ok() has to be asked before Fill.
    RootPainter() : m_dpy(XOpenDisplay(nullptr)) {
        if (m_dpy)
            m_gc = XCreateGC(m_dpy, DefaultRootWindow(m_dpy), 0, nullptr);
    }
    ~RootPainter() {
        if (m_dpy) {
            XFreeGC(m_dpy, m_gc);
            XCloseDisplay(m_dpy);
        }
    }
    bool ok() const { return m_dpy != nullptr; }
    // The colour goes to the server as a raw pixel value. XSync waits until the server has carried
    // out the drawing; without it the request could still sit in this connection's buffer when the
    // engine reads the screen.
    void Fill(int x, int y, int w, int h, unsigned long rgb) {
        XSetForeground(m_dpy, m_gc, rgb);
        XFillRectangle(m_dpy, DefaultRootWindow(m_dpy), m_gc, x, y, unsigned(w), unsigned(h));
        XSync(m_dpy, False);
    }

  private:
    Display* m_dpy;
    GC m_gc{};
};

// Blue, green, red of the mirror's pixel (x, y) as 0xRRGGBB.
unsigned long MirrorPixel(CVncDriver& d, int x, int y) {
    int w = 0, h = 0;
    d.Resolution(w, h);
    // The rows lie FrameStride(w) bytes apart, so the address is y strides plus x pixels from the
    // start. The three bytes read back to front give 0xRRGGBB, the form in which Fill takes its
    // colours.
    const std::uint8_t* p = d.FrameBufferAddress() + std::size_t(y) * d.FrameStride(w) +
                            std::size_t(x) * d.FrameBytesPerPixel();
    return (unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0];
}

} // namespace

TEST(XScreen, EngineMirrorsTheRootWindowAndFollowsDamage) {
    RootPainter paint;
    ASSERT_TRUE(paint.ok()) << "needs an X server";
    EXPECT_TRUE(CVncCapture::IsDriverInstalled());

    CVncDriver d;
    // The frame buffer exists between Open and Close: its address is null here and again after
    // Close, so MirrorPixel may be called only in between.
    EXPECT_EQ(d.FrameBufferAddress(), nullptr);
    ASSERT_TRUE(d.Attach(0, 0, 0, 0));
    ASSERT_NE(d.Open(), nullptr);
    d.Escape(1030);
    EXPECT_TRUE(d.HasDamage());
    int w = 0, h = 0;
    d.Resolution(w, h);
    EXPECT_EQ(w, DisplayWidth(XOpenDisplay(nullptr), 0));
    ASSERT_GT(h, 100);

    paint.Fill(0, 0, w, h, 0x102030);
    paint.Fill(10, 20, 30, 40, 0xA0B0C0);
    d.Refresh();
    // The fill at (10, 20) of 30 x 40 covers columns 10 to 39 and rows 20 to 59. So (39, 59) is
    // its last pixel and (40, 60) already belongs to the background.
    EXPECT_EQ(MirrorPixel(d, 10, 20), 0xA0B0C0ul);
    EXPECT_EQ(MirrorPixel(d, 39, 59), 0xA0B0C0ul);
    EXPECT_EQ(MirrorPixel(d, 40, 60), 0x102030ul);
    EXPECT_EQ(MirrorPixel(d, w - 1, h - 1), 0x102030ul);

    // Only the changed part is read again; the rest keeps its pixels.
    paint.Fill(w - 5, h - 5, 5, 5, 0x00FF00);
    d.Refresh();
    EXPECT_EQ(MirrorPixel(d, w - 1, h - 1), 0x00FF00ul);
    EXPECT_EQ(MirrorPixel(d, 10, 20), 0xA0B0C0ul);

    d.Escape(1031);
    d.Close();
    EXPECT_EQ(d.FrameBufferAddress(), nullptr);
    d.Detach();
    EXPECT_FALSE(d.IsAttached());
}

TEST(XScreen, RecordsAChangingScreenWithSoundIntoTheFinalFile) {
    QTemporaryDir dir;
    // ALSA's default device becomes the null device for this process.
    QFile rc(dir.filePath(".asoundrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("pcm.!default { type null }\n");
    rc.close();
    setenv("HOME", QFile::encodeName(dir.path()).constData(), 1);

    RootPainter paint;
    ASSERT_TRUE(paint.ok());
    TestTarget target;
    double recorded = 0;
    const bool mp4 = SuggestedFileFormat() == RecordingFileFormat::Mp4;
    {
        CVncCapture rec(&target);
        ASSERT_TRUE(rec.SetTempDir(dir.filePath("Temp")));
        ASSERT_TRUE(rec.SetFinalDir(dir.filePath("CapMovie")));
        rec.EnableAudioRecord(1);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(rec.StartCapture());
        for (int i = 0; i < 30; ++i) { // three seconds of a moving square
            paint.Fill((i * 37) % 900, (i * 23) % 700, 200, 200, 0x010203ul * std::uint32_t(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        recorded =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rec.StopCapture();
        WaitUntil([&] { return rec.GetMergeCount() == 0; }, 60000);
        EXPECT_EQ(rec.GetMergeCount(), 0);
        // MP4 keeps its sound inside, AVI beside the video until the merge.
        EXPECT_EQ(rec.GetLastWavName().isEmpty(), mp4);
    }
    ASSERT_TRUE(target.WaitForPosts(1));
    EXPECT_EQ(target.Posts()[0], std::make_pair(std::uintptr_t(1), std::intptr_t(0)));
    EXPECT_TRUE(target.Boxes().isEmpty()) << target.Boxes().join('|').toStdString();

    const QStringList finals = QDir(dir.filePath("CapMovie")).entryList(QDir::Files);
    ASSERT_EQ(finals.size(), 1);
    EXPECT_TRUE(QDir(dir.filePath("Temp")).entryList(QDir::Files).isEmpty());
    const auto probe = Probe(QDir(dir.filePath("CapMovie")).filePath(finals[0]));
    EXPECT_EQ(probe["format.nb_streams"], "2");
    EXPECT_EQ(probe["0.codec_type"], "video");
    // A new configuration records into the suggested format, AVI with the
    // suggested compressor where there is no MP4.
    EXPECT_EQ(probe["0.codec_name"],
              SuggestedCompressor() == MakeFourCC("H264") ? "h264" : "msvideo1");
    EXPECT_EQ(probe["1.codec_type"], "audio");
    if (mp4) {
        EXPECT_TRUE(finals[0].endsWith(".mp4")) << finals[0].toStdString();
        EXPECT_EQ(probe["1.codec_name"], "aac");
    } else {
        EXPECT_EQ(probe["0.time_base"], "1/200");
        EXPECT_EQ(probe["0.avg_frame_rate"], "200/1");
        EXPECT_EQ(probe["1.codec_name"], "pcm_s16le");
    }
    // The stream covers the recording from its first frame (after the
    // compressor check and the sound start) to the stop.
    const double duration = probe["0.duration"].toDouble();
    EXPECT_GT(duration, 1.0);
    EXPECT_LT(duration, recorded + 0.05);
}

TEST(XScreen, InstallDriverWithTheMirrorPresentRemovesTheInstallerFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("VideoDriver");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    // A file inside a subfolder makes the removal recursive: deleting an empty directory would not
    // be enough.
    QFile f(folder + "/sub/setupdrv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(CVncCapture::IsDriverInstalled());
    EXPECT_TRUE(CVncCapture::InstallDriver(folder, 5));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(XScreen, InstallDriverWithoutAServerTimesOutAndKeepsTheFolder) {
    // Xlib finds the server through DISPLAY. The value is kept and put back at the end, because
    // other tests in this process need the server.
    const QByteArray display = qgetenv("DISPLAY");
    unsetenv("DISPLAY");
    QTemporaryDir dir;
    EXPECT_FALSE(CVncCapture::IsDriverInstalled());
    EXPECT_FALSE(CVncCapture::InstallDriver(dir.path(), 1));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    setenv("DISPLAY", display.constData(), 1);
}
