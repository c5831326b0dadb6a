#include "AppTestSupport.h"
#include "devicelib/SessionNames.h"
#include "platform/CommandIds.h"
#include "platform/ProgramFolders.h"
#include "platform/SingleInstance.h"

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

    EXPECT_EQ(Run({QStringLiteral("--command"), QString::number(pavix::ID_LEFT_CTRL)}), 0);
    EXPECT_TRUE(WaitFor([this] { return apptest::ReadFile(Ini()).contains("LeftCtrl=0"); }));
    EXPECT_EQ(Run({QStringLiteral("--overlay-letter"), QStringLiteral("A")}), 0);
    EXPECT_EQ(Run({QStringLiteral("--command"), QStringLiteral("nonsense")}), 2);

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
    const Case cases[] = {
        {"DISPLAY unset", nullptr, "DISPLAY is not set"},
        {"no X server there", ":97", "no X server answers at :97"},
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
