// The tablet window against a stand-in simulator socket: what it sends, and
// that it keeps out of the way of the keys and clicks pavix synthesises.
#include "TabletWindow.h"
#include "CalibrationScript.h"
#include "TabletTestSupport.h"

#include <QComboBox>
#include <QLocalServer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

using tablet::kMaxX;
using tablet::test::WaitFor;

// Connects a real TabletWindow to a local socket served by the fixture and compares the lines that
// arrive with the expected commands. The tests click buttons, call PenFromArea or emit the raw
// mouse's signals, then let the event loop run until the lines are in m_lines. The server listens
// before the window is made, and SetUp waits for the connection so that no test starts without a
// client. TearDown destroys the window first, while the raw mouse it points to and the server
// still exist.
class TabletWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        tablet::test::EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("sim"));
        ASSERT_TRUE(m_server.listen(m_path));
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            QObject::connect(m_client, &QLocalSocket::readyRead, [this] {
                while (m_client->canReadLine())
                    m_lines.push_back(
                        QString::fromUtf8(m_client->readLine()).trimmed().toStdString());
            });
        });
        m_window = std::make_unique<TabletWindow>(m_path, &m_raw);
        ASSERT_TRUE(WaitFor([this] { return m_client != nullptr; }));
        ASSERT_TRUE(WaitFor([this] { return m_client->state() == QLocalSocket::ConnectedState; }));
    }
    void TearDown() override { m_window.reset(); }

    // Compares the whole label, so a button whose text changes has to be fetched beforehand, as
    // the calibration test does. A missing button is recorded as a failure and gives null.
    QPushButton* Button(const QString& text) {
        for (auto* b : m_window->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    int Count(const std::string& line) const {
        return int(std::count(m_lines.begin(), m_lines.end(), line));
    }
    // Always waits the full time with the event loop running, which is how a test shows that
    // nothing more arrives.
    void Settle(int ms) {
        WaitFor([] { return false; }, ms);
    }

    QTemporaryDir m_dir;
    QString m_path;
    QLocalServer m_server;
    // Owned by the server, which created the socket as its child.
    QLocalSocket* m_client = nullptr;
    std::vector<std::string> m_lines;
    tablet::RawMouse m_raw; // never opened: the test plays its signals
    std::unique_ptr<TabletWindow> m_window;
};

TEST_F(TabletWindowTest, NeverTakesTheFocusAndSurvivesItsOwnAltF4) {
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    for (auto* w : m_window->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
        }
    }

    Button(QStringLiteral("Up"))->click();
    Button(QStringLiteral("Alt+F4"))->click();
    ASSERT_TRUE(WaitFor([this] { return m_lines.size() >= 2; }));
    EXPECT_EQ(m_lines[0], "key 0x80000001 0x4003");
    EXPECT_EQ(m_lines[1], "key 0x80000001 0x400e");
    // Shown first, so that being visible after the refused close means something.
    m_window->show();
    EXPECT_FALSE(m_window->close()) << "the Alt+F4 meant for another window closed the tablet";
    EXPECT_TRUE(m_window->isVisible());
}

// The counterpart of the test above: another key sent before closing must not block the close.
TEST_F(TabletWindowTest, ClosesNormallyWithoutAnAltF4) {
    Button(QStringLiteral("Up"))->click();
    m_window->show();
    EXPECT_TRUE(m_window->close());
}

TEST_F(TabletWindowTest, ATouchingPenKeepsReportingUntilLifted) {
    // A still pen must outlast the pad's six-sample pen-down debounce.
    m_window->PenFromArea(0.5, 0.5, true);
    // Fractions of the area are scaled to the largest coordinate and rounded: 0.5 * 4095 = 2047.5
    // gives 2048, and 0.5 * 3071 = 1535.5 gives 1536.
    const std::string down = "pad 0x80000001 2048 1536 1";
    ASSERT_TRUE(WaitFor([&] { return Count(down) >= 10; }));
    m_window->PenFromArea(0.5, 0.5, false);
    const std::string up = "pad 0x80000001 2048 1536 0";
    ASSERT_TRUE(WaitFor([&] { return Count(up) == 1; }));
    // Counted after the lift has arrived. Lines keep their order, so a pen-down line that comes
    // later was also sent later.
    const int downs = Count(down);
    Settle(50);
    EXPECT_EQ(Count(down), downs) << "still reporting pen down after the lift";
    EXPECT_EQ(m_lines.back(), up);
}

TEST_F(TabletWindowTest, DragSwitchSetsFlagBitOneOnPadSamplesOnly) {
    QPushButton* drag = Button(QStringLiteral("Drag"));
    drag->click();
    ASSERT_TRUE(drag->isChecked());
    m_window->PenFromArea(0, 0, true);
    // 3 is pen down (1) plus drag (2). After the lift the drag bit remains, so the flags are 2.
    ASSERT_TRUE(WaitFor([&] { return Count("pad 0x80000001 0 0 3") >= 1; }));
    m_window->PenFromArea(0, 0, false);
    ASSERT_TRUE(WaitFor([&] { return Count("pad 0x80000001 0 0 2") == 1; }));

    m_window->findChildren<QComboBox*>().front()->setCurrentIndex(1); // Touch board
    EXPECT_FALSE(drag->isEnabled());
    m_window->PenFromArea(1, 1, true);
    ASSERT_TRUE(WaitFor([&] { return Count("board 0x80000001 4095 3071 1") >= 1; }));
    m_window->PenFromArea(1, 1, false);
    ASSERT_TRUE(WaitFor([&] { return Count("board 0x80000001 4095 3071 0") == 1; }));
    for (const auto& line : m_lines)
        EXPECT_FALSE(line.rfind("board", 0) == 0 && line.back() == '3') << line;
}

TEST_F(TabletWindowTest, ATouchOnTheDarkAreaFollowsOnlyTheUsersOwnMouse) {
    // Touching, the pointer goes where pavix puts it: following it would
    // chase the pen into a corner.
    m_window->PenFromArea(0.25, 0.5, true);
    const std::string down = "pad 0x80000001 1024 1536 1";
    ASSERT_TRUE(WaitFor([&] { return Count(down) >= 1; }));
    // While the pen touches, the position passed in is ignored, and the pen stays where it was put
    // down.
    m_window->PenFromArea(1.0, 1.0, true); // pavix moved the pointer to the corner
    m_window->PenFromArea(0.9, 0.1, true);
    EXPECT_EQ(m_window->Pen().X(), 1024);
    EXPECT_EQ(m_window->Pen().Y(), 1536);

    // Not-a-number marks an axis the event says nothing about, so x moves and y stays at 1536.
    emit m_raw.Moved(20, std::numeric_limits<double>::quiet_NaN()); // the user's hand
    const int x = m_window->Pen().X();
    EXPECT_GT(x, 1024);
    EXPECT_LT(x, kMaxX) << "a pixel of the hand is a pixel of the dark area, not more";
    EXPECT_EQ(m_window->Pen().Y(), 1536);

    m_window->PenFromArea(0.0, 0.0, false); // released wherever the pointer is
    // The lift keeps the x the hand reached, not the 0.0 passed with it.
    const std::string up = "pad 0x80000001 " + std::to_string(x) + " 1536 0";
    ASSERT_TRUE(WaitFor([&] { return Count(up) == 1; }));
    for (const auto& line : m_lines)
        EXPECT_EQ(line.find(" 4095 3071 "), std::string::npos) << line;

    m_window->PenFromArea(0.5, 0.5, false); // hovering follows the pointer again
    EXPECT_EQ(m_window->Pen().X(), 2048);

    // An absolute device (a touch screen, a virtual machine's pointer) spans
    // the screen: pointing at the dark area's middle puts the pen there.
    QWidget* pad = m_window->findChild<QWidget*>(QStringLiteral("pad"));
    ASSERT_NE(pad, nullptr);
    const QRectF screen = pad->screen()->virtualGeometry();
    // The middle of the pixel range, (width - 1) / 2, corresponds to the fraction 0.5 and so to
    // pen position 2048, 1536.
    const QPointF middle = pad->mapToGlobal(QPointF(pad->width() - 1, pad->height() - 1) / 2);
    m_window->PenFromArea(0.1, 0.1, true);
    // Gives x alone. The pen must wait for y and stay at 0.1 * 4095 = 409.5, rounded to 410.
    emit m_raw.MovedTo((middle.x() - screen.left()) / (screen.width() - 1),
                       std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(m_window->Pen().X(), 410) << "moved before both axes were known";
    emit m_raw.MovedTo(std::numeric_limits<double>::quiet_NaN(),
                       (middle.y() - screen.top()) / (screen.height() - 1));
    // One unit of tolerance, because the position goes through screen fractions and back before it
    // is rounded.
    EXPECT_NEAR(m_window->Pen().X(), 2048, 1);
    EXPECT_NEAR(m_window->Pen().Y(), 1536, 1);
    m_window->PenFromArea(0.1, 0.1, false);
}

TEST_F(TabletWindowTest, CalibrateTapsTheScriptAndStopLiftsThePen) {
    // Built for the same id that the window puts in its lines, so the commands can be compared as
    // text.
    const auto script = tablet::PadCalibrationScript(0x80000001u);
    QPushButton* calibrate = Button(QStringLiteral("Calibrate"));
    calibrate->click();
    // Stops after at least three lines, part way through the script.
    ASSERT_TRUE(WaitFor([&] { return m_lines.size() >= 3; }));
    m_window->PenFromArea(0.9, 0.9, true); // the user's own pen waits meanwhile
    Settle(20);
    calibrate->click(); // now "Stop calibration"
    Settle(20);
    EXPECT_EQ(calibrate->text(), QStringLiteral("Calibrate"));
    ASSERT_GE(m_lines.size(), 4u);
    // Leaves out the last line, which is the lift sent on stopping and not the script's next
    // command. The pen at 0.9, 0.9 must not show up among the others.
    for (std::size_t i = 0; i + 1 < m_lines.size(); ++i)
        EXPECT_EQ(m_lines[i], script[i].command) << i;
    EXPECT_EQ(m_lines.back(), "pad 0x80000001 409 307 0") << "the interrupted tap stays down";
}

} // namespace
