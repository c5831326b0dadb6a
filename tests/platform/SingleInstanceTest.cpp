#include "platform/SingleInstance.h"
#include "platform/RuntimePath.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_TRUE(pavix::SingleInstance::IsHeldElsewhere(QStringLiteral("VEZor")));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(pavix::SingleInstance::IsHeldElsewhere(QStringLiteral("VEZor")));
}

TEST_F(SingleInstanceTest, RefusesALinkInPlaceOfTheLockFile) {
    const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, m_dir.filePath(QStringLiteral("KELO-Pavix"))));
    pavix::SingleInstance lock(pavix::ProgramLockName());
    EXPECT_FALSE(lock.Acquire());
    EXPECT_FALSE(QFile::exists(target));
}

TEST(RuntimePath, FallsBackToTmpWithTheUid) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(pavix::RuntimePath(QStringLiteral("KELO-Pavix")),
              QStringLiteral("/tmp/KELO-Pavix-%1").arg(::getuid()));
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

} // namespace
