/*
 * Checks where the program looks for its own folder and its config.ini, and that tick differences
 * stay right when the counter wraps. PAVIX_CONFIG_DIR is process-wide, so the config test clears
 * it before it checks the path used without it.
 */
#include "platform/ProgramFolders.h"
#include "platform/Tick.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ProgramFolders, ExeDirectoryIsThisProgramsFolder) {
    const QString dir = pavix::ExeDirectory();
    EXPECT_FALSE(dir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/platform_tests")).isExecutable())
        << dir.toStdString();
}

TEST(ProgramFolders, ConfigFolderCanBeNamed) {
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("cfg"));
    ::setenv("PAVIX_CONFIG_DIR", QFile::encodeName(wanted).constData(), 1);
    EXPECT_EQ(pavix::ConfigIniPath(), wanted + QStringLiteral("/config.ini"));
    // QTemporaryDir made only the parent, so asking for the path has to create the folder too.
    EXPECT_TRUE(QFileInfo(wanted).isDir());
    ::unsetenv("PAVIX_CONFIG_DIR");
    // The build folder is writable, so the file sits beside the program.
    EXPECT_EQ(pavix::ConfigIniPath(), pavix::ExeDirectory() + QStringLiteral("/config.ini"));
}

TEST(Tick, IntervalsSurviveTheWrap) {
    // 0xFFFFFFF0 is 16 ticks short of the wrap: adding 0x30 leaves 0x20, and 0x20 - 0xFFFFFFF0 in
    // unsigned arithmetic is 0x30 again.
    pavix::TestClock clock(0xFFFFFFF0u);
    const pavix::Tick start = pavix::GetTickCount();
    pavix::Sleep(0x30); // advances the test clock past the wrap
    EXPECT_EQ(pavix::GetTickCount(), 0x20u);
    EXPECT_EQ(pavix::TicksSince(start), 0x30u);
}

TEST(Tick, RealClockMovesForward) {
    const pavix::Tick start = pavix::GetTickCount();
    pavix::Sleep(20);
    EXPECT_GE(pavix::TicksSince(start), 20u);
}

} // namespace
