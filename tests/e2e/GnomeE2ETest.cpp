// The program in a headless GNOME session (gnome-shell with XWayland): over
// a fullscreen X11 program the whiteboard and the blank screen cover the
// whole screen, the tool bar and the picture save dialog are above them,
// and the screen-mode snapshot is the real screen. What is on the screen is
// the compositor's own screenshot, taken through the screenshot portal. A
// recording, once the test has answered the portal's dialog, is the whole
// screen with the sound of a virtual microphone, and the next one starts
// from the stored permission without a dialog. Under a headless KWin, whose
// screen cannot be read here, the X stacking keeps the tool bar and a
// message box above the overlay. A session that cannot run here skips with
// the reason.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QImage>
#include <QRect>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Last: they bring in Xlib.
#include "GnomeSession.h"
#include "KWinSession.h"

namespace {

using e2e::PavixRun;
using e2e::WaitFor;
using e2e::XWin;

// Started again as the session's user, this program is the screenshot
// helper: it takes one picture and ends before any test runs.
[[maybe_unused]] const bool kScreenshotHelper = [] {
    const QByteArray out = qgetenv(e2e::GnomeSession::kScreenshotVar);
    if (out.isEmpty())
        return false;
    e2e::App();
    std::_Exit(e2e::GnomeSession::TakeScreenshot(QString::fromLocal8Bit(out)));
    return true;
}();

constexpr unsigned long kProgramColour = 0x20C040; // the fullscreen program's

using e2e::ColourShare;

// The program on a private desktop session: its windows seen from the
// session's XWayland.
template <class Session> class SessionE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!m_session.Start())
            GTEST_SKIP() << m_session.Why();
        m_display = m_session.OpenX();
        ASSERT_NE(m_display, nullptr) << "XWayland does not let the test in";
        XSetErrorHandler(&e2e::IgnoreXErrors);
        m_size = QSize(DisplayWidth(m_display, DefaultScreen(m_display)),
                       DisplayHeight(m_display, DefaultScreen(m_display)));
    }

    void TearDown() override {
        if (m_pavix.Running())
            m_pavix.Process().kill();
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::string Keep(const QImage& shot, const char* name) {
        const QString path = m_session.Folder(QLatin1String(name));
        shot.save(path);
        m_session.KeepFolder();
        return path.toStdString();
    }

    // desktop false: the test has given the program its desktop itself.
    bool StartPavix(bool desktop = true) {
        if (desktop)
            m_pavix.UseDesktop(m_session.Environment());
        m_pavix.EnterNetNamespace(m_session.NetNamespace());
        m_pavix.RunAs(m_session.Uid(), m_session.Gid()); // the portal serves its own user only
        if (!m_pavix.Ready())
            return false;
        e2e::WriteFile(m_pavix.Ini(),
                       "[Misc]\nDriverInstalled=1\n[Setting]\nInjector=xtest\nShowWelcome=0\n");
        return m_pavix.Start() && WaitFor([this] { return Bar().id != 0; }, 10000);
    }

    int Letter(const char* letter) {
        return m_pavix.HandOver({QStringLiteral("--overlay-letter"), QLatin1String(letter)});
    }

    std::vector<XWin> PavixWindows() {
        return e2e::WindowsOf(m_display, static_cast<unsigned long>(m_pavix.Process().processId()));
    }
    // The tall, narrow strip at the screen's right edge.
    XWin Bar() {
        for (const XWin& w : PavixWindows())
            if (w.rect.height() > 3 * w.rect.width() && w.rect.right() >= m_size.width() - 2)
                return w;
        return {};
    }
    XWin Overlay() {
        for (const XWin& w : PavixWindows())
            if (w.rect.width() == m_size.width() && w.rect.height() >= m_size.height() - 60)
                return w;
        return {};
    }
    // The program's window of that title (_NET_WM_NAME, in UTF-8).
    XWin Titled(const QString& title) {
        const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        for (const XWin& w : PavixWindows()) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool same = false;
            if (XGetWindowProperty(m_display, w.id, name, 0, 256, False, utf8, &type, &format,
                                   &count, &after, &data) == Success &&
                data) {
                same = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count)) == title;
                XFree(data);
            }
            if (same)
                return w;
        }
        return {};
    }

    Session m_session;
    Display* m_display = nullptr;
    QSize m_size;
    PavixRun m_pavix; // last: it ends before its desktop
};

class GnomeE2E : public SessionE2E<e2e::GnomeSession> {
  protected:
    void SetUp() override {
        SessionE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_session.AllowScreenshots()) << "the permission store does not answer";
        ASSERT_FALSE(Screenshot().isNull()) << "the screenshot portal gives no picture";
    }

    QImage Screenshot() { return m_session.Screenshot(); }

    // An X11 program's window of one colour, fullscreen through _NET_WM_STATE
    // as such programs ask; true once it covers the screen.
    ::testing::AssertionResult ShowFullscreenProgram() {
        m_program = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0,
                                        unsigned(m_size.width() / 2), unsigned(m_size.height() / 2),
                                        0, 0, kProgramColour);
        XStoreName(m_display, m_program, "fullscreen program");
        const Atom fullscreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(m_display, m_program, XInternAtom(m_display, "_NET_WM_STATE", False),
                        XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullscreen), 1);
        XMapWindow(m_display, m_program);
        XSync(m_display, False);
        QImage shot;
        // Below the top eighth: the shell's notice banner ("Screen Lock
        // disabled") may lie over the top of the screen for a while.
        const QRect below(0, m_size.height() / 8, m_size.width(), m_size.height() * 7 / 8);
        if (WaitFor([&] {
                shot = Screenshot();
                return ColourShare(shot, below, kProgramColour) > 0.99;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the fullscreen program does not cover the screen; saved as "
               << Keep(shot, "program.png");
    }

    // The window shows its own picture on the screen where it lies, away
    // from its edges (the shell draws the shadows of windows beside it there).
    bool Seen(const XWin& w, QImage& shot) {
        const QImage own = e2e::OwnPicture(m_display, w);
        shot = Screenshot();
        return !own.isNull() && !shot.isNull() &&
               e2e::SameShare(shot.copy(w.rect), own, own.rect().adjusted(16, 16, -16, -16)) > 0.9;
    }

    // The whiteboard and the blank screen, each from closed and each from
    // the other with the overlay open, cover the screen (no pixel of the
    // fullscreen program is left) and the tool bar is seen above them.
    void ModesCoverUnderTheBar() {
        // Each from closed, then each from the other with the overlay open.
        struct Step {
            const char* letter;
            QRgb colour;
        };
        for (const Step& step : {Step{"Q", 0xFFFFFFFFu}, Step{"Q", 0}, Step{"I", 0xFF000000u},
                                 Step{"Q", 0xFFFFFFFFu}, Step{"I", 0xFF000000u}, Step{"Q", 0}}) {
            SCOPED_TRACE(std::string("letter ") + step.letter);
            ASSERT_EQ(Letter(step.letter), 0);
            if (!step.colour) {
                ASSERT_TRUE(WaitFor([this] { return Overlay().id == 0; }, 5000)) << "it stays";
                continue;
            }
            ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000)) << "no overlay shows";
            QImage shot;
            // No pixel of the program is left, its top rows neither, and the
            // overlay (the whiteboard with its grid) covers what the bar and the
            // start's message about the tray do not. (The bar may be between
            // its unmapping and mapping again for a moment.)
            const bool covered = WaitFor(
                [&] {
                    const XWin bar = Bar();
                    QRect left = Overlay().rect;
                    left.setRight(bar.rect.left() - 1);
                    if (!bar.id || left.isEmpty())
                        return false;
                    shot = Screenshot();
                    const double share =
                        ColourShare(shot, left, step.colour) +
                        (step.colour == 0xFFFFFFFFu ? ColourShare(shot, left, 0xFF909090u) : 0);
                    return ColourShare(shot, QRect(QPoint(0, 0), m_size), kProgramColour) == 0 &&
                           share > 0.9;
                },
                10000);
            EXPECT_TRUE(covered) << "the overlay leaves the program showing; saved as "
                                 << Keep(shot, "uncovered.png");
            EXPECT_TRUE(WaitFor([&] { return Seen(Bar(), shot); }, 5000))
                << "the tool bar is under the overlay; saved as " << Keep(shot, "bar-hidden.png");
        }
    }

    Window m_program = 0;
};

TEST_F(GnomeE2E, WhiteboardAndBlankScreenCoverAFullscreenProgramUnderTheToolBar) {
    ASSERT_TRUE(ShowFullscreenProgram());
    ASSERT_TRUE(StartPavix()) << "pavix does not start under gnome-shell";
    ModesCoverUnderTheBar();
}

TEST_F(GnomeE2E, WhiteboardAndBlankScreenCoverTheDesktopUnderTheToolBar) {
    ASSERT_TRUE(StartPavix()) << "pavix does not start under gnome-shell";
    ModesCoverUnderTheBar();
}

TEST_F(GnomeE2E, PictureSaveDialogOpensAboveTheWhiteboard) {
    ASSERT_TRUE(StartPavix()) << "pavix does not start under gnome-shell";
    ASSERT_EQ(Letter("Q"), 0);
    ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000)) << "no overlay shows";
    ASSERT_EQ(Letter("D"), 0);
    const QString title = QStringLiteral("Save file\uFF1A");
    ASSERT_TRUE(WaitFor([&] { return Titled(title).id != 0; }, 10000))
        << "no save dialog of the program opens; the screen saved as "
        << Keep(Screenshot(), "no-dialog.png");
    QImage shot;
    EXPECT_TRUE(WaitFor([&] { return Seen(Titled(title), shot); }, 5000))
        << "the save dialog is under the overlay; saved as " << Keep(shot, "dialog-hidden.png");
}

TEST_F(GnomeE2E, ScreenModeSnapshotIsTheScreen) {
    ASSERT_TRUE(ShowFullscreenProgram());
    ASSERT_TRUE(StartPavix()) << "pavix does not start under gnome-shell";
    ASSERT_EQ(Letter("R"), 0);
    ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 15000)) << "no overlay shows";
    // The overlay shows the snapshot: the program's colour where the bar is not.
    QImage shot;
    const bool real = WaitFor(
        [&] {
            shot = Screenshot();
            return ColourShare(shot, QRect(0, 0, Bar().rect.left(), m_size.height()),
                               kProgramColour) > 0.95;
        },
        15000);
    ASSERT_NE(Overlay().id, 0u) << "the overlay went";
    EXPECT_TRUE(real) << "the snapshot is not the screen; saved as " << Keep(shot, "snapshot.png");
}

// What ffmpeg's tool says of a file: one -show_entries value, or the text of
// a run; empty when it fails.
QByteArray RunTool(const QString& program, const QStringList& args, bool errors = false) {
    QProcess p;
    if (errors)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// A sine of 440 Hz at a third of full scale, seconds long, as a WAV file.
void WriteTone(const QString& path, int seconds) {
    constexpr int rate = 44100;
    QByteArray samples;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto v = qint16(std::lround(10000 * std::sin(2 * M_PI * 440 * i / rate)));
        samples.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    const auto le32 = [](quint32 v) {
        const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    const auto le16 = [](quint16 v) {
        const char bytes[] = {char(v), char(v >> 8)};
        return QByteArray(bytes, 2);
    };
    e2e::WriteFile(path, "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16) +
                             le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) +
                             "data" + le32(quint32(samples.size())) + samples);
}

TEST_F(GnomeE2E, RecordingAfterConsentIsTheWholeScreenWithSoundAndTheNextNeedsNoDialog) {
    for (const char* tool : {"pactl", "paplay", "ffmpeg", "ffprobe"})
        if (!e2e::HaveProgram(tool))
            GTEST_SKIP() << tool << " is not installed (Debian: pulseaudio-utils, ffmpeg)";
    // A virtual microphone: a source made from the monitor of a null sink
    // that plays a tone (a bare monitor is an output's, not a microphone).
    const QProcessEnvironment env = m_session.Environment();
    QProcessEnvironment pulse = QProcessEnvironment::systemEnvironment();
    pulse.insert(QStringLiteral("PULSE_SERVER"), env.value(QStringLiteral("PULSE_SERVER")));
    const auto pactl = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(pulse);
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(WaitFor([&] { return pactl({QStringLiteral("info")}); }, 10000))
        << "pipewire-pulse does not answer";
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=tone")}));
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                       QStringLiteral("master=tone.monitor"), QStringLiteral("source_name=mic")}));
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
    const QString tone = m_session.Folder(QStringLiteral("tone.wav"));
    WriteTone(tone, 60);
    QProcess player;
    player.setProcessEnvironment(pulse);
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=tone"), tone});

    // The program's sound through ALSA's pulse plugin; no desktop named, so
    // that no note about the tray comes over the portal's dialog.
    e2e::WriteFile(m_pavix.Path("home/.asoundrc"),
                   "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    QProcessEnvironment desktop = env;
    desktop.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    m_pavix.UseDesktop(desktop);
    ASSERT_TRUE(StartPavix(false)) << "pavix does not start under gnome-shell";

    const auto record = [&](bool consent) -> QString {
        const QFileInfoList before = QDir(m_pavix.CapMovieFolder()).entryInfoList(QDir::Files);
        if (Letter("A") != 0)
            return {};
        if (consent) {
            // The portal's chooser: its light body in the screen's middle.
            const QRect middle(m_size.width() / 2 - 150, m_size.height() / 2 + 40, 300, 60);
            QImage shot;
            if (!WaitFor(
                    [&] {
                        shot = Screenshot();
                        return ColourShare(shot, middle, 0xFFFAFAFAu) +
                                   ColourShare(shot, middle, 0xFFFFFFFFu) >
                               0.8;
                    },
                    20000)) {
                ADD_FAILURE() << "no screen share dialog; saved as "
                              << Keep(shot, "no-chooser.png");
                return {};
            }
            // The keyboard walks the dialog (the shell's own key events,
            // through mutter's remote desktop), whose focus goes round from
            // the screen's row to Cancel, Share and "Remember this
            // selection": Tab until the row is chosen (Share turns blue),
            // the box ticked where it is not, on to Share and press it.
            const QPoint centre(m_size.width() / 2, m_size.height() / 2);
            const auto blue = [&](QPoint offset) {
                const QRgb c = shot.pixel(centre + offset);
                return qBlue(c) > 180 && qRed(c) < 100;
            };
            const QPoint share(212, -112), remember(-94, -12);
            for (int i = 0; i < 6 && !blue(share); ++i) {
                m_session.Key(0xff09);
                QThread::msleep(300);
                shot = Screenshot();
            }
            if (!blue(remember)) {
                for (uint key : {0xff09u, 0xff09u, 0xff09u, 0x20u, 0xff09u}) {
                    m_session.Key(key);
                    QThread::msleep(300);
                }
                shot = Screenshot();
            }
            if (!blue(share) || !blue(remember)) {
                ADD_FAILURE() << "the dialog does not take the keys; saved as "
                              << Keep(shot, "chooser.png");
                return {};
            }
            for (uint key : {0xff09u, 0xff09u, 0xff0du}) // on to Share, and press it
                m_session.Key(key);
        }
        QThread::msleep(4000);
        if (Letter("A") != 0)
            return {};
        QString made;
        WaitFor(
            [&] {
                for (const QFileInfo& f : QDir(m_pavix.CapMovieFolder()).entryInfoList(QDir::Files))
                    if (!before.contains(f) && f.size() > 0)
                        made = f.filePath();
                return !made.isEmpty();
            },
            30000);
        QThread::msleep(1000); // the merge writes its last bytes
        return made;
    };

    const QString first = record(true);
    ASSERT_FALSE(first.isEmpty()) << "the first recording made no file";
    EXPECT_EQ(RunTool(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"),
                       QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                       QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), first})
                  .trimmed(),
              QByteArray::number(m_size.width()) + "," + QByteArray::number(m_size.height()));
    // A picture from its middle is the desktop, not black.
    const QString frame = m_session.Folder(QStringLiteral("frame.png"));
    RunTool(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
             QStringLiteral("2"), QStringLiteral("-i"), first, QStringLiteral("-frames:v"),
             QStringLiteral("1"), QStringLiteral("-y"), frame});
    const QImage picture(frame);
    ASSERT_FALSE(picture.isNull()) << "no picture in " << first.toStdString();
    long lit = 0;
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); x += 8)
            lit += qGray(picture.pixel(x, y)) > 24;
    EXPECT_GT(double(lit) / ((picture.height() / 8) * (picture.width() / 8)), 0.5)
        << "the recording is black; its picture saved as " << Keep(picture, "black.png");
    // The tone is in its sound.
    const QByteArray volume =
        RunTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-i"), first, QStringLiteral("-map"), QStringLiteral("0:a:0"),
                 QStringLiteral("-af"), QStringLiteral("volumedetect"), QStringLiteral("-f"),
                 QStringLiteral("null"), QStringLiteral("-")},
                true);
    const QRegularExpressionMatch mean =
        QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+) dB"))
            .match(QString::fromLocal8Bit(volume));
    ASSERT_TRUE(mean.hasMatch()) << "no sound in the recording";
    EXPECT_GT(mean.captured(1).toDouble(), -40.0) << "the recording's sound is silent";

    // The stored restore token: nobody answers, and it records all the same.
    EXPECT_FALSE(record(false).isEmpty()) << "the second recording asked again";
    player.kill();
    player.waitForFinished(3000);
}

class KWinE2E : public SessionE2E<e2e::KWinSession> {
  protected:
    // Whether upper is stacked above lower on the X screen.
    bool StackedAbove(const XWin& upper, const XWin& lower) {
        const Window a = upper.id ? e2e::TopLevelOf(m_display, upper.id) : 0,
                     b = lower.id ? e2e::TopLevelOf(m_display, lower.id) : 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!a || !b ||
            !XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        const std::vector<Window> order(children, children + count);
        XFree(children);
        const auto ia = std::find(order.begin(), order.end(), a);
        const auto ib = std::find(order.begin(), order.end(), b);
        return ia != order.end() && ib != order.end() && ia > ib;
    }
    XWin NewWindow(const std::vector<XWin>& before) {
        for (const XWin& w : PavixWindows())
            if (std::find(before.begin(), before.end(), w) == before.end())
                return w;
        return {};
    }
};

TEST_F(KWinE2E, ToolBarAndMessageBoxesAreStackedAboveTheOverlay) {
    ASSERT_TRUE(StartPavix()) << "pavix does not start under kwin_wayland";
    // Each from closed, then each from the other with the overlay open.
    const std::pair<const char*, bool> steps[] = {{"Q", true}, {"Q", false}, {"I", true},
                                                  {"Q", true}, {"I", true},  {"Q", false}};
    for (const auto& [letter, on] : steps) {
        SCOPED_TRACE(std::string("letter ") + letter);
        ASSERT_EQ(Letter(letter), 0);
        if (!on) {
            ASSERT_TRUE(WaitFor([this] { return Overlay().id == 0; }, 5000)) << "it stays";
            continue;
        }
        ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000)) << "no overlay shows";
        EXPECT_TRUE(WaitFor([this] { return StackedAbove(Bar(), Overlay()); }, 5000))
            << "the tool bar is under the overlay";
    }
    // A message box opened while the whiteboard is up.
    ASSERT_EQ(Letter("Q"), 0);
    ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000));
    QThread::msleep(500); // what the start and the mode open comes first
    const std::vector<XWin> before = PavixWindows();
    ASSERT_EQ(m_pavix.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_APP_EXIT)}),
              0); // asks first
    XWin box;
    ASSERT_TRUE(WaitFor([&] { return (box = NewWindow(before)).id != 0; }))
        << "the exit question never shows";
    EXPECT_TRUE(WaitFor([&] { return StackedAbove(NewWindow(before), Overlay()); }, 5000))
        << "the exit question is under the overlay";
}

} // namespace
