// The program against the simulated receiver: it opens the receiver, its
// reading thread hands reports to the dispatcher, the board requests go out
// every 45 ms, unplug and replug are followed, a broadcast client registers
// and leaves, and SIGTERM ends everything cleanly.
#include "E2ETestSupport.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

// Times (ms since the simulator started) of the log lines holding word.
std::vector<long> LogTimes(const QByteArray& log, const QByteArray& word) {
    std::vector<long> times;
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 2 && fields[1] == word)
            times.push_back(fields[0].toLong());
    }
    return times;
}

long MedianGap(std::vector<long> times) {
    std::vector<long> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    if (gaps.empty())
        return -1;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

// A device-type report travels simulator -> reading thread -> dispatcher,
// which stores the type in config.ini.
bool DevTypeReaches(PavixRun& run, int type) {
    const std::string answer = run.Sim("devtype " + std::to_string(type));
    if (answer.rfind("ok", 0) != 0)
        return false;
    const QByteArray want = "DevType=" + QByteArray::number(type);
    return WaitFor([&] { return e2e::ReadFile(run.Ini()).contains(want); }, 5000);
}

TEST(LinkE2E, OpensReadsPollsFollowsHotPlugAndEndsCleanly) {
    PavixRun run;
    ASSERT_TRUE(run.Ready());
    ASSERT_TRUE(run.Start());

    ASSERT_TRUE(WaitFor([&] { return LogTimes(run.SimLog(), "write").size() >= 12; }));
    EXPECT_EQ(LogTimes(run.SimLog(), "open").size(), 1u);
    const long gap = MedianGap(LogTimes(run.SimLog(), "write"));
    EXPECT_GE(gap, 35);
    EXPECT_LE(gap, 60);

    EXPECT_TRUE(DevTypeReaches(run, 5));

    // Unplug: the program closes its handle and stops writing.
    ASSERT_EQ(run.Sim("unplug").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return LogTimes(run.SimLog(), "close").size() == 1; }, 5000));
    QThread::msleep(200);
    const std::size_t writesWhileOut = LogTimes(run.SimLog(), "write").size();
    QThread::msleep(300);
    EXPECT_EQ(LogTimes(run.SimLog(), "write").size(), writesWhileOut);

    // Replug: reopened, polled again, and reports flow again.
    ASSERT_EQ(run.Sim("replug").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return LogTimes(run.SimLog(), "open").size() == 2; }, 5000));
    EXPECT_TRUE(WaitFor(
        [&] { return LogTimes(run.SimLog(), "write").size() >= writesWhileOut + 5; }, 5000));
    EXPECT_TRUE(DevTypeReaches(run, 6));

    EXPECT_EQ(run.Terminate(), 0);
    EXPECT_EQ(LogTimes(run.SimLog(), "close").size(), 2u); // the receiver was closed at the end
    EXPECT_FALSE(QFileInfo::exists(run.CommandSocket()));
}

TEST(LinkE2E, BroadcastClientRegistersAndLeaves) {
    PavixRun run;
    ASSERT_TRUE(run.Ready());
    ASSERT_TRUE(run.Start());

    QProcess listen;
    listen.setProcessEnvironment(run.Environment());
    listen.start(run.BuildDir() + QStringLiteral("/bin/pavix-listen"), {});
    ASSERT_TRUE(listen.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(WaitFor([&] {
        listen.waitForReadyRead(20);
        err += listen.readAllStandardError();
        return err.contains("registered as") || listen.state() == QProcess::NotRunning;
    })) << err.toStdString();
    EXPECT_TRUE(err.contains("registered as")) << err.toStdString();

    // Unregistering on SIGTERM ends the client normally; pavix runs on.
    listen.terminate();
    ASSERT_TRUE(listen.waitForFinished(10000));
    EXPECT_EQ(listen.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listen.exitCode(), 0);
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(DevTypeReaches(run, 5));

    // A second client finds the broadcaster still serving.
    QProcess again;
    again.setProcessEnvironment(run.Environment());
    again.start(run.BuildDir() + QStringLiteral("/bin/pavix-listen"), {});
    ASSERT_TRUE(again.waitForStarted());
    err.clear();
    EXPECT_TRUE(WaitFor([&] {
        again.waitForReadyRead(20);
        err += again.readAllStandardError();
        return err.contains("registered as");
    })) << err.toStdString();

    // With pavix gone, a client is told nobody answers.
    EXPECT_EQ(run.Terminate(), 0);
    again.terminate();
    again.waitForFinished(10000);
    QProcess late;
    late.setProcessEnvironment(run.Environment());
    late.start(run.BuildDir() + QStringLiteral("/bin/pavix-listen"), {});
    ASSERT_TRUE(late.waitForFinished(10000));
    EXPECT_EQ(late.exitCode(), 1);
}

} // namespace
