#include "platform/SingleInstance.h"
#include "platform/RuntimePath.h"

#include "devicelib/SessionNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()).constData(), 1);
    }
    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilRelease) {
    pavix::SingleInstance first(pavix::ProgramLockName());
    EXPECT_EQ(first.Path(), m_dir.filePath(QStringLiteral("KELO-Pavix")));
    ASSERT_TRUE(first.Acquire());
    pavix::SingleInstance second(pavix::ProgramLockName());
    EXPECT_FALSE(second.Acquire()); // flock is per open file: a second open in-process conflicts
    first.Release();
    EXPECT_TRUE(second.Acquire());
}

TEST_F(SingleInstanceTest, LockDiesWithItsProcess) {
    // The pipe holds the parent back until the child has tried the lock; without it the check
    // could run too early and find the lock free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pavix::SingleInstance lock(QStringLiteral("KELO-VEZor"));
        const char ok = lock.Acquire() ? '1' : '0';
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // The query takes the name without its prefix: the child locked "KELO-VEZor" and is found as
    // "VEZor".
    EXPECT_TRUE(pavix::SingleInstance::IsHeldElsewhere(QStringLiteral("VEZor")));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL lets no destructor run, so the kernel itself drops the lock as it closes the child's
    // files. waitpid makes sure this has happened before the check.
    EXPECT_FALSE(pavix::SingleInstance::IsHeldElsewhere(QStringLiteral("VEZor")));
}

TEST_F(SingleInstanceTest, RefusesALinkInPlaceOfTheLockFile) {
    const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
    // The target does not exist, so an open that followed the link and created the file would
    // leave it behind.
    ASSERT_TRUE(QFile::link(target, m_dir.filePath(QStringLiteral("KELO-Pavix"))));
    pavix::SingleInstance lock(pavix::ProgramLockName());
    EXPECT_FALSE(lock.Acquire());
    EXPECT_FALSE(QFile::exists(target));
}

// Without a usable runtime folder: a scratch home whose cache folder takes
// the fallback, and a folder open to all and sticky, as /tmp is.
class RuntimeFallback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_shared.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_shared.path()).constData(), 01777), 0);
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral(".cache")));
        m_folder = m_home.filePath(QStringLiteral(".cache/") +
                                   QString::fromStdString(tessaro::FallbackName()));
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
            if (const char* old = std::getenv(name))
                m_old.emplace_back(name, old);
            ::unsetenv(name);
        }
        ::setenv("HOME", QFile::encodeName(m_home.path()).constData(), 1);
    }
    void TearDown() override {
        ::unsetenv("HOME");
        for (const auto& [name, value] : m_old)
            ::setenv(name, value.c_str(), 1);
    }
    QByteArray Folder() const { return QFile::encodeName(m_folder); }
    QTemporaryDir m_home, m_shared;
    QString m_folder;
    std::vector<std::pair<const char*, std::string>> m_old;
};

TEST_F(RuntimeFallback, MakesAPrivateFolderAndIgnoresNamesPlantedInSharedPlaces) {
    // What another user could plant where the runtime and cache folders point.
    const QByteArray shared = QFile::encodeName(m_shared.path());
    ::setenv("XDG_RUNTIME_DIR", shared.constData(), 1);
    ::setenv("XDG_CACHE_HOME", shared.constData(), 1);
    for (const QString& name : {QString::fromStdString(tessaro::FallbackName()),
                                QStringLiteral("pavix-%1").arg(::geteuid())})
        ASSERT_EQ(::mkdir(QFile::encodeName(m_shared.filePath(name)).constData(), 0755), 0);
    pavix::SingleInstance lock(pavix::ProgramLockName());
    EXPECT_EQ(lock.Path(), m_folder + QStringLiteral("/KELO-Pavix"));
    ASSERT_TRUE(lock.Acquire()) << lock.LastError().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(Folder().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    pavix::SingleInstance second(pavix::ProgramLockName());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.LastError().contains(QStringLiteral("held by another process")))
        << second.LastError().toStdString();
}

TEST_F(RuntimeFallback, RefusesAFolderThatIsNotPrivateAndSaysWhy) {
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const QByteArray&)> plant;
        const char* reason;
    } cases[] = {
        {"a link", [&](const QByteArray& f) { ::symlink(QFile::encodeName(elsewhere), f); },
         "symbolic link"},
        {"a fifo", [](const QByteArray& f) { ::mkfifo(f, 0600); }, "not a folder"},
        {"open to all",
         [](const QByteArray& f) {
             ::mkdir(f, 0700);
             ::chmod(f, 0777);
         },
         "mode 0777"},
        {"another user's",
         [](const QByteArray& f) {
             ::mkdir(f, 0700);
             if (::geteuid() == 0) [[maybe_unused]]
                 int rc = ::chown(f, 12345, 12345);
             else
                 ::chmod(f, 0755); // cannot give it away: refused for its mode then
         },
         ::geteuid() == 0 ? "belongs to user 12345" : "mode 0755"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(Folder());
        pavix::SingleInstance lock(pavix::ProgramLockName());
        EXPECT_TRUE(lock.Path().isEmpty());
        EXPECT_FALSE(lock.Acquire());
        EXPECT_TRUE(lock.LastError().contains(m_folder)) << lock.LastError().toStdString();
        EXPECT_TRUE(lock.LastError().contains(QString::fromLatin1(c.reason)))
            << lock.LastError().toStdString();
        EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/KELO-Pavix")));
        EXPECT_TRUE(pavix::SingleInstance::IsHeldElsewhere(QStringLiteral("VEZor")))
            << "a companion lock that cannot be made counts as held";
        QDir(m_folder).removeRecursively();
        ::unlink(Folder().constData());
        ::rmdir(Folder().constData());
    }
}

TEST_F(RuntimeFallback, UsesTheRuntimeFolderOnlyWhenItIsPrivate) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray path = QFile::encodeName(runtime.path());
    ::setenv("XDG_RUNTIME_DIR", path.constData(), 1);
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    EXPECT_EQ(pavix::RuntimeFolder(), runtime.path());
    ASSERT_EQ(::chmod(path.constData(), 0755), 0);
    EXPECT_EQ(pavix::RuntimeFolder(), m_folder);
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(pavix::RuntimeFolder(), m_folder);
    EXPECT_EQ(pavix::RuntimePath(QStringLiteral("x")), m_folder + QStringLiteral("/x"));
}

} // namespace
