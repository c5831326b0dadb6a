// The pen on the second of two screens, on an X server that has two: Xvfb
// with two screens joined by Xinerama. Where that server cannot lay the
// screens side by side the test says why and skips.
#include "platform/InputRecords.h"
#include "platform/XTestInjector.h"
#include "support/FreeDisplay.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Runs a private Xvfb with two Xinerama screens and reads back where the server really put them.
// Start must come first and return an empty string before Heads may be indexed, since only that
// result promises at least two heads that do not overlap. The server lives as long as this object,
// so anything connected to it should be destroyed earlier.
class TwoScreenServer {
  public:
    ~TwoScreenServer() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(3000);
        }
    }
    // Empty on success, else why there is no two-screen desktop.
    QString Start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString info = QStandardPaths::findExecutable(QStringLiteral("xdpyinfo"));
        if (xvfb.isEmpty() || info.isEmpty())
            return QStringLiteral("Xvfb or xdpyinfo is not installed");
        // A display number can be taken between finding it and using it, so a server that never
        // answers is given up and another number is tried, up to 20 times. A missing program or a
        // failed launch ends the search at once, as another number would not help.
        for (int tries = 0; tries < 20; ++tries) {
            const int number = testsupport::FreeDisplayNumber(140, 200);
            if (number < 0)
                break;
            m_display = QStringLiteral(":%1").arg(number);
            m_server.start(xvfb, {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1280x1024x24"), QStringLiteral("-screen"),
                                  QStringLiteral("1"), QStringLiteral("1024x768x24"),
                                  QStringLiteral("+xinerama"), QStringLiteral("+extension"),
                                  QStringLiteral("XTEST"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp")});
            if (!m_server.waitForStarted(3000))
                return QStringLiteral("Xvfb did not start");
            // Started means only that the process exists, not that it accepts connections, so it
            // is asked up to 50 times, 100 ms apart.
            for (int i = 0; i < 50 && m_server.state() == QProcess::Running; ++i) {
                if (ReadHeads())
                    return Arrangement();
                QThread::msleep(100);
            }
            // The same QProcess is used for the next try, and it cannot start again until the old
            // process has ended.
            m_server.kill();
            m_server.waitForFinished(3000);
        }
        return QStringLiteral("no free display number for a second Xvfb");
    }
    const std::vector<QRect>& Heads() const { return m_heads; }
    QByteArray Display() const { return m_display.toLatin1(); }

  private:
    // True means that the server answered, even if it listed no heads; judging the layout is left
    // to Arrangement.
    bool ReadHeads() {
        QProcess query;
        query.start(QStringLiteral("xdpyinfo"),
                    {QStringLiteral("-display"), m_display, QStringLiteral("-ext"),
                     QStringLiteral("XINERAMA")});
        if (!query.waitForFinished(5000) || query.exitCode() != 0)
            return false;
        const QString out = QString::fromLocal8Bit(query.readAllStandardOutput());
        static const QRegularExpression head(
            QStringLiteral(R"(head #\d+:\s*(\d+)x(\d+)\s*@\s*(-?\d+),(-?\d+))"));
        m_heads.clear();
        for (auto it = head.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            // The size is printed before the position but QRect takes the position first: "head
            // #1: 1024x768 @ 1280,0" becomes QRect(1280, 0, 1024, 768).
            m_heads.emplace_back(m.captured(3).toInt(), m.captured(4).toInt(),
                                 m.captured(1).toInt(), m.captured(2).toInt());
        }
        return true;
    }
    QString Arrangement() const {
        if (m_heads.size() < 2)
            return QStringLiteral("the server shows %1 Xinerama head(s)").arg(m_heads.size());
        // Heads at 0,0 and 1280,0 with a width of 1280 only touch, which does not count as
        // intersecting.
        if (m_heads[0].intersects(m_heads[1]))
            return QStringLiteral("this Xvfb puts both Xinerama heads at the same place "
                                  "(%1,%2 and %3,%4), so there is no second screen to reach")
                .arg(m_heads[0].x())
                .arg(m_heads[0].y())
                .arg(m_heads[1].x())
                .arg(m_heads[1].y());
        return {};
    }

    QProcess m_server;
    QString m_display;
    std::vector<QRect> m_heads;
};

TEST(TwoScreens, AbsolutePenUnitsLandOnTheChosenScreen) {
    TwoScreenServer server;
    const QString why = server.Start();
    if (!why.isEmpty()) {
        std::printf("two-screen test skipped: %s\n", why.toLocal8Bit().constData());
        GTEST_SKIP() << why.toStdString();
    }
    const QRect first = server.Heads()[0], second = server.Heads()[1];
    // With the heads side by side from 0,0 this is 2304 x 1024, including a strip below the
    // shorter screen that belongs to neither.
    const QRect desktop = first.united(second);

    pavix::XTestInjector injector;
    ASSERT_TRUE(injector.Open(server.Display().constData()));
    // Units run from 0 to 65535 across the pen's screen, not the desktop: both corners and the
    // middle of the second screen, then the middle of the first, to show that the choice can
    // change back.
    const struct {
        QRect pen;
        int ux, uy;
    } cases[] = {
        {second, 0, 0},
        {second, 32768, 32768},
        {second, 65535, 65535},
        {first, 32768, 32768},
    };
    for (const auto& c : cases) {
        injector.SetScreens(c.pen, desktop);
        injector.SendInput(pavix::InputRecord::Mouse(
            c.ux, c.uy, pavix::MOUSEEVENTF_MOVE | pavix::MOUSEEVENTF_ABSOLUTE, 0));
        const QPoint expected = pavix::XTestInjector::AbsoluteToRoot({c.ux, c.uy}, c.pen, desktop);
        // The expected point comes from the injector's own arithmetic, so it is first checked to
        // lie on the chosen screen; otherwise a shared error could pass the comparison below.
        ASSERT_TRUE(c.pen.contains(expected));
        EXPECT_EQ(injector.GetCursorPos(), (pavix::CursorPoint{expected.x(), expected.y()}))
            << "units " << c.ux << "," << c.uy << " on the screen at " << c.pen.x();
    }
}

} // namespace
