#include "AppTestSupport.h"
#include "devicelib/SessionNames.h"
#include "platform/CommandIds.h"
#include "platform/ProgramFolders.h"
#include "platform/SingleInstance.h"
#include "support/FreeDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built pavix with folders of its own.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests and programs share bin/; PAVIX_BUILD_DIR names it when set.
        const QString build = qEnvironmentVariable("PAVIX_BUILD_DIR");
        m_exe = build.isEmpty() ? pavix::ExeDirectory() + QStringLiteral("/pavix")
                                : build + QStringLiteral("/bin/pavix");
        ASSERT_TRUE(QFileInfo(m_exe).isExecutable()) << m_exe.toStdString();
        for (const char* sub : {"run", "config", "ini", "rules"})
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QLatin1String(sub))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("PAVIX_CONFIG_DIR"), m_dir.filePath(QStringLiteral("ini")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The access rule, should a start write it, lands here and never in /etc.
        m_env.insert(QStringLiteral("PAVIX_UDEV_RULES_DIR"),
                     m_dir.filePath(QStringLiteral("rules")));
        // The program ends at once without a receiver: give it the simulated one.
        const QString sim =
            QFileInfo(m_exe).absolutePath() + QStringLiteral("/../lib/libpavix-receiver-sim.so");
        ASSERT_TRUE(QFileInfo::exists(sim)) << sim.toStdString();
        m_env.insert(QStringLiteral("LD_PRELOAD"), QFileInfo(sim).canonicalFilePath());
    }
    void TearDown() override {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.kill();
            m_first.waitForFinished(5000);
        }
    }
    QString Ini() const { return m_dir.filePath(QStringLiteral("ini/config.ini")); }
    QString Socket() const { return m_dir.filePath(QStringLiteral("run/ZUZOVE Device Driver")); }

    // Exit code of a short run; -1 when it did not end in time.
    int Run(const QStringList& args, QByteArray* err = nullptr) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_exe, args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    void StartFirst() {
        m_first.setProcessEnvironment(m_env);
        m_first.start(m_exe, {});
        ASSERT_TRUE(m_first.waitForStarted());
        ASSERT_TRUE(WaitFor([this] { return QFileInfo::exists(Socket()); }))
            << m_first.readAllStandardError().toStdString();
    }

    QTemporaryDir m_dir;
    QString m_exe;
    QProcessEnvironment m_env;
    QProcess m_first;
};

TEST_F(ProcessTest, SecondStartEndsSilentlyAndCommandsReachTheFirst) {
    // The one-time driver step is done already, so start-up writes only what it loads.
    apptest::WriteFile(Ini(),
                       "[Setting]\nLeftCtrl=1\nTouchPadID=1a2b\n[Misc]\nDriverInstalled=1\n");
    StartFirst();
    const QByteArray afterStart = apptest::ReadFile(Ini());
    EXPECT_TRUE(afterStart.contains("TouchPadID=1A2B")); // the first copy loaded it

    QByteArray err;
    EXPECT_EQ(Run({}, &err), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(apptest::ReadFile(Ini()), afterStart); // the second copy touched nothing
    EXPECT_EQ(m_first.state(), QProcess::Running);

    // The answer comes once the command has run: the switch is written by then.
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_TRUE(apptest::ReadFile(Ini()).contains("LeftCtrl=0"));
    EXPECT_EQ(Run({QStringLiteral("--overlay-letter"), QStringLiteral("A")}), 0);
    EXPECT_EQ(Run({QStringLiteral("--command"), QStringLiteral("nonsense")}), 2);
    EXPECT_EQ(Run({QStringLiteral("--command"), QStringLiteral("12345")}, &err), 1);
    EXPECT_TRUE(err.contains("did not take the request: Pavix has no command 12345"))
        << err.toStdString();

    // SIGTERM runs the shutdown without a question; the lock goes with it.
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(10000));
    EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(Socket()));

    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("run"))), 1);
    pavix::SingleInstance lock(pavix::ProgramLockName());
    EXPECT_TRUE(lock.Acquire());
    lock.Release();

    EXPECT_EQ(Run({QStringLiteral("--command"), QStringLiteral("1")}, &err), 1);
    EXPECT_TRUE(err.contains("no running copy")) << err.toStdString();
}

// A start that fails lets go of the lock and the command socket before it
// tells why (and waits for the box to be answered): a start meanwhile runs,
// and requests are not taken for run.
TEST_F(ProcessTest, FailedStartLetsGoBeforeTelling) {
    QProcessEnvironment failing = m_env;
    failing.remove(QStringLiteral("LD_PRELOAD")); // no receiver at all
    failing.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("test")); // a box waits
    QProcess told;
    told.setProcessEnvironment(failing);
    told.start(m_exe, {});
    ASSERT_TRUE(told.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(WaitFor([&] {
        told.waitForReadyRead(20);
        err += told.readAllStandardError();
        return err.contains("no USB receiver");
    })) << err.toStdString();
    EXPECT_EQ(told.state(), QProcess::Running); // the box is up

    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}, &err), 1);
    EXPECT_TRUE(err.contains("no running copy")) << err.toStdString();
    StartFirst(); // with the receiver: the lock and the socket are free
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_EQ(told.state(), QProcess::Running);
    told.kill();
    told.waitForFinished(5000);
}

// The command line is checked before anything runs; Qt's own options are
// named as such, not split into letters.
TEST_F(ProcessTest, CommandLineIsCheckedFirst) {
    const struct {
        QStringList args;
        int code;
        const char* said;
    } cases[] = {
        {{QStringLiteral("-display"), QStringLiteral(":0")},
         2,
         "Qt's X11 and toolkit options such as -display"},
        {{QStringLiteral("--geometry"), QStringLiteral("10x10")}, 2, "such as -geometry"},
        {{QStringLiteral("-frobnicate")}, 2, "Unknown option 'frobnicate'"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("14")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("15")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("13")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("16")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("17")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("21")}, 1, "no running copy"},
        {{QStringLiteral("--overlay-command"), QStringLiteral("22")},
         2,
         "the overlay has no command 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QByteArray err;
        EXPECT_EQ(Run(c.args, &err), c.code);
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
    }
    // Every command the hidden window takes from other programs is listed.
    QProcess help;
    help.setProcessEnvironment(m_env);
    help.start(m_exe, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QByteArray text = help.readAllStandardOutput().simplified();
    for (unsigned id : {pavix::ID_SCREEN_CALIBRATION, pavix::ID_BOARD_CALIBRATION,
                        pavix::ID_CHANNEL, pavix::ID_HELP, pavix::ID_APP_ABOUT, pavix::ID_APP_EXIT,
                        pavix::ID_START_RECORDING, pavix::ID_STOP_RECORDING, pavix::ID_SHOW_OVERLAY,
                        pavix::ID_RUN_COMPANION, pavix::ID_HIDE_FLASH})
        EXPECT_TRUE(text.contains(QByteArray::number(id))) << id;
    // The shapes' and the note's overlay numbers are named.
    EXPECT_TRUE(text.contains("17 line, 18 arrow, 19 rectangle, 20 ellipse or 21 text note"))
        << text.toStdString();
}

// The command line is answered before the GUI's libraries are loaded, and a
// start loads the GUI (which shows the check can see them) but not the media
// library, which waits for a recording or a snapshot.
TEST_F(ProcessTest, CommandLineAnswersLoadNoGuiAndStartsNoMedia) {
    const QProcessEnvironment started = m_env;
    m_env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    m_env.remove(QStringLiteral("LD_PRELOAD"));
    const QStringList guiLibraries = {QStringLiteral("libQt6Widgets"), QStringLiteral("libQt6Gui"),
                                      QStringLiteral("libpavix_shell")};
    const QStringList mediaLibraries = {QStringLiteral("libpavix_media"),
                                        QStringLiteral("libvelora"), QStringLiteral("libavcodec"),
                                        QStringLiteral("libpipewire")};
    // Neither the command line nor a start has any use for Qt's network module.
    const QStringList unusedLibraries = {QStringLiteral("libQt6Network")};
    const QStringList cases[] = {{QStringLiteral("--version")},
                                 {QStringLiteral("--help")},
                                 {QStringLiteral("--command"), QStringLiteral("1")},
                                 {QStringLiteral("--overlay-letter"), QStringLiteral("W")},
                                 {QStringLiteral("--overlay-command"), QStringLiteral("3")}};
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QByteArray err;
        EXPECT_GE(Run(args, &err), 0);
        ASSERT_TRUE(err.contains("file=libQt6Core")) << err.toStdString();
        for (const QString& lib : guiLibraries + mediaLibraries + unusedLibraries)
            EXPECT_FALSE(err.contains(lib.toLatin1())) << lib.toStdString();
    }

    m_env = started;
    StartFirst();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_first.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const QString& lib : guiLibraries)
        EXPECT_TRUE(mapped.contains(lib.toLatin1())) << lib.toStdString();
    for (const QString& lib : mediaLibraries + unusedLibraries)
        EXPECT_FALSE(mapped.contains(lib.toLatin1())) << lib.toStdString();
}

// Without the media library the program starts and works on; a recording
// asked for says why there is none.
TEST_F(ProcessTest, MissingMediaLibraryIsToldWhenARecordingIsAsked) {
    const QDir built(QFileInfo(m_exe).absolutePath() + QStringLiteral("/../lib"));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("lib"))));
    for (const QFileInfo& lib : built.entryInfoList(QDir::Files)) {
        if (!lib.fileName().startsWith(QLatin1String("libvelora"))) {
            // Copies: a library found through a link looks beside its target.
            ASSERT_TRUE(QFile::copy(lib.absoluteFilePath(),
                                    m_dir.filePath(QStringLiteral("lib/") + lib.fileName())));
        }
    }
    const QString copy = m_dir.filePath(QStringLiteral("bin/pavix"));
    ASSERT_TRUE(QFile::copy(m_exe, copy));
    m_exe = copy;
    apptest::WriteFile(Ini(), "[Misc]\nDriverInstalled=1\n");
    StartFirst();

    QByteArray err;
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_START_RECORDING)}, &err),
              0)
        << err.toStdString();
    QByteArray said;
    EXPECT_TRUE(WaitFor([&] {
        m_first.waitForReadyRead(100);
        said += m_first.readAllStandardError();
        return said.contains("the media library cannot be loaded: libvelora.so");
    })) << said.toStdString();
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_TRUE(apptest::ReadFile(Ini()).contains("LeftCtrl="));
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(ProcessTest, StartsWithAGarbledConfig) {
    apptest::WriteFile(Ini(), QByteArray(2048, '\0') + "\xff\xfe[Setting\nChannel1=\xff\n");
    StartFirst();
    EXPECT_EQ(m_first.state(), QProcess::Running);
    // The driver step ran, inside the test's own folder.
    EXPECT_TRUE(WaitFor([this] {
        return QFileInfo::exists(m_dir.filePath(QStringLiteral("rules/70-pavix-receiver.rules")));
    }));
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(10000));
    EXPECT_EQ(m_first.exitCode(), 0);
}

// A FIFO in config.ini's place neither holds the start nor is written.
TEST_F(ProcessTest, StartsWithAFifoAsConfig) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Ini()).constData(), 0600), 0);
    StartFirst();
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_FALSE(QFileInfo(Ini()).isFile()); // still the FIFO, never replaced
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(10000));
    EXPECT_TRUE(m_first.readAllStandardError().contains("is not a regular file"));
}

// Without a private runtime folder, names planted where it points (as
// another user can in /tmp) stop nothing: the copy starts in a folder of the
// user's cache, and a second program finds it there.
TEST_F(ProcessTest, StartsWithoutAPrivateRuntimeFolderAndCommandsFindIt) {
    const QString shared = m_dir.filePath(QStringLiteral("shared"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    for (const QString& name : {QStringLiteral("pavix-%1").arg(::geteuid()),
                                QString::fromStdString(tessaro::FallbackName())}) {
        const QByteArray planted = QFile::encodeName(shared + QLatin1Char('/') + name);
        ASSERT_EQ(::mkdir(planted.constData(), 0755), 0);
        if (::geteuid() == 0) { // as another user would have made it
            ASSERT_EQ(::chown(planted.constData(), 12345, 12345), 0);
        }
    }
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), shared);
    m_env.insert(QStringLiteral("HOME"), home);
    apptest::WriteFile(Ini(), "[Setting]\nLeftCtrl=1\n[Misc]\nDriverInstalled=1\n");
    const QString socket = home + QStringLiteral("/.cache/") +
                           QString::fromStdString(tessaro::FallbackName()) +
                           QStringLiteral("/ZUZOVE Device Driver");
    m_first.setProcessEnvironment(m_env);
    m_first.start(m_exe, {});
    ASSERT_TRUE(m_first.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(socket); }))
        << m_first.readAllStandardError().toStdString();
    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_TRUE(WaitFor([this] { return apptest::ReadFile(Ini()).contains("LeftCtrl=0"); }));
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(10000));
    EXPECT_EQ(m_first.exitCode(), 0);
}

// A Wayland session with no X server to run under ends at once with the reason.
TEST_F(ProcessTest, WaylandSessionWithoutXWaylandSaysSoAndFails) {
    struct Case {
        const char* name;
        const char* display; // null: unset
        const char* reason;
    };
    const int unused = testsupport::FreeDisplayNumber(90, 200);
    ASSERT_GE(unused, 0) << "every display number from 90 to 199 is in use";
    const std::string display = ":" + std::to_string(unused);
    const std::string noServer = "no X server answers at " + display;
    const Case cases[] = {
        {"DISPLAY unset", nullptr, "DISPLAY is not set"},
        {"no X server there", display.c_str(), noServer.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY")); // no box through Wayland either
        m_env.remove(QStringLiteral("DISPLAY"));
        // As a desktop starts us: the test's offscreen platform would be kept.
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (c.display)
            m_env.insert(QStringLiteral("DISPLAY"), QLatin1String(c.display));
        QByteArray err;
        EXPECT_EQ(Run({}, &err), 1);
        EXPECT_TRUE(err.contains("no XWayland")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.reason)) << err.toStdString();
    }
}

} // namespace
