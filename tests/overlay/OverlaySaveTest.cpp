// Picture saving and the message windows.
#include "OverlayTestSupport.h"

#include "overlay/CMsgWnd.h"
#include "overlay/CWndMsg.h"
#include "overlay/OverlayLog.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

namespace pavix::overlay::test {
namespace {

// The overlay's log lines while it lives; other categories go on as before.
class OverlayLogCapture {
  public:
    // The line list is static and outlives each object, so it is emptied before the handler goes
    // in. Use one capture at a time: all objects share the lines and the remembered handler.
    OverlayLogCapture() {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&Handle);
    }
    // Puts back whichever handler was there before, so messages after the scope go where they used
    // to.
    ~OverlayLogCapture() { qInstallMessageHandler(s_previous); }
    // Returns a copy made under the lock, which stays valid after the capture is gone.
    QStringList Lines() const {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

  private:
    // Static because Qt takes a plain function pointer. Messages may come from any thread, which
    // is why the list is guarded by the mutex.
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // The category may be null, so it is tested before the comparison. Messages of the
        // overlay's category are kept and stop here; the rest are passed on.
        if (context.category && qstrcmp(context.category, lcOverlay().categoryName()) == 0) {
            std::lock_guard lock(s_mutex);
            s_lines << (type == QtWarningMsg ? "warning: " : "other: ") + text;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

TEST(PictureSaving, DefaultName) {
    // The hour 14 shows a 24-hour clock, and the month 7, minute 3 and second 9 show that each
    // part is padded to two digits.
    const QDateTime when(QDate(2009, 7, 15), QTime(14, 3, 9));
    EXPECT_EQ(CDlgTeach::DefaultPictureName(when), "20090715140309.jpg");
}

TEST_F(OverlayFixture, SaveDoesNothingWhileOff) {
    O().SavePicture();
    EXPECT_TRUE(m_host.askedNames.empty());
    Command(ID_RED_PENCIL);
    O().SavePicture(); // cancelled: the hook returns an empty path
    ASSERT_EQ(m_host.askedNames.size(), 1u);
    EXPECT_TRUE(m_host.askedNames[0].endsWith(".jpg"));
    // Fourteen digits of date and time and the four characters of ".jpg".
    EXPECT_EQ(m_host.askedNames[0].size(), 18);
}

TEST_F(OverlayFixture, SaveDialogOffersTheDefaultNameInPicturesAndDoesNotWait) {
    const QString name = CDlgTeach::DefaultPictureName(QDateTime::currentDateTime());
    QFileDialog* dialog = O().OpenSaveDialog(name);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "opened, and the call has returned";
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(),
              QDir(CDlgTeach::SaveDialogFolder()).absolutePath());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Checked only where the Pictures folder exists, as a bare test machine may have none.
    if (QFileInfo(pictures).isDir()) {
        EXPECT_EQ(CDlgTeach::SaveDialogFolder(), pictures);
    }
    // Every pattern of the filter is tried: the proposed .jpg name must match one.
    const QString filter = CDlgTeach::SaveDialogFilter();
    // Takes the text between the first "(" and the ")" after it: from "Pictures (*.jpg *.jpeg)"
    // this leaves "*.jpg *.jpeg", split at the spaces below.
    const QString patterns = filter.section('(', 1).section(')', 0, 0);
    bool matches = false;
    for (const QString& pattern : patterns.split(' ', Qt::SkipEmptyParts)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        matches = matches || re.match(name).hasMatch();
    }
    EXPECT_TRUE(matches) << filter.toStdString();
    EXPECT_TRUE(dialog->nameFilters().contains(filter));
    // A QPointer turns null when its object is destroyed, so it can be asked after the dialog is
    // gone, which the plain pointer cannot.
    QPointer<QFileDialog> guard(dialog);
    dialog->reject();
    // A deletion put off with deleteLater waits for an event loop, and none runs here, so the
    // pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the dialog is deleted when it closes";
}

TEST_F(OverlayFixture, WhiteboardSaveRemovesGridAndKeepsStroke) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Command(ID_WHITEBOARD);
    Command(ID_RED_PENCIL);
    O().Pen().width = 4;
    // The stroke runs along row 101 over the full width, so it crosses the grid column at x 151
    // that is sampled below.
    Stroke({{0, 101}, {300, 101}, {600, 101}, {999, 101}});
    m_host.savePath = dir.filePath("board.jpeg");
    O().OnOverlayLetter(QChar('D'));
    QImageReader reader(*m_host.savePath);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(1000, 750));
    // Leaves room for JPEG's small errors but not for the grid: its lines are 0x90, or 144, well
    // under 235.
    auto whiteish = [](QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; };
    EXPECT_TRUE(whiteish(saved.pixel(500, 51)));  // a grid row
    EXPECT_TRUE(whiteish(saved.pixel(151, 300))); // a grid column
    EXPECT_TRUE(whiteish(saved.pixel(25, 25)));
    // Here a grid column runs under the stroke. Taking the grid out must not take the red with it,
    // so this pixel has high red and low green.
    const QRgb crossing = saved.pixel(151, 101);
    EXPECT_GT(qRed(crossing), 200);
    EXPECT_LT(qGreen(crossing), 60);
    // The overlay still shows its grid.
    EXPECT_EQ(Rgb(O().Canvas(), 500, 51), 0x909090u);
}

TEST_F(OverlayFixture, ScreenSaveHasCanvasNotLens) {
    QTemporaryDir dir;
    Command(ID_RED_PENCIL);
    Stroke({{100, 100}, {300, 100}, {500, 100}});
    Command(ID_MAGNIFIER);
    O().Magnifier().Settings().transparency = 0;
    O().Magnifier().Draw();
    const QString path = dir.filePath("screen.jpeg");
    ASSERT_TRUE(O().SavePictureTo(path));
    const QImage saved(path);
    // The test screen is grey 0x64, which is 100, and 8 allows for JPEG. The point is away from
    // the stroke, so a veil drawn by the magnifier would show in it.
    EXPECT_NEAR(qRed(saved.pixel(700, 600)), 100, 8); // the snapshot, not the veil
    EXPECT_GT(qRed(saved.pixel(400, 100)), 200);
}

TEST_F(OverlayFixture, FailedWriteLeavesNoFile) {
    QTemporaryDir dir;
    Command(ID_RED_PENCIL);
    const QString missing = dir.filePath("no/such/folder/x.jpeg");
    EXPECT_FALSE(O().SavePictureTo(missing));
    EXPECT_FALSE(QFile::exists(missing));
    // A folder under the chosen name cannot be replaced.
    const QString taken = dir.filePath("taken.jpeg");
    ASSERT_TRUE(QDir().mkdir(taken));
    EXPECT_FALSE(O().SavePictureTo(taken));
    // Only plain files are listed, so the folder made above does not count; a half-written picture
    // beside it would.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST(OverlayLog, WarningsAreOnAndDebugIsOffByDefault) {
    EXPECT_STREQ(lcOverlay().categoryName(), "pavix.overlay");
    EXPECT_TRUE(lcOverlay().isWarningEnabled());
    EXPECT_FALSE(lcOverlay().isDebugEnabled());
}

TEST_F(OverlayFixture, FailedSaveLeavesOneWarningWithThePathAndTheReason) {
    QTemporaryDir dir;
    Command(ID_RED_PENCIL);
    const QString missing = dir.filePath("no/such/folder/x.jpeg");
    QStringList lines;
    {
        // The capture lives only for the save. The lines are copied out before the scope ends, and
        // the checks then run with the usual handler back in place.
        const OverlayLogCapture log;
        EXPECT_FALSE(O().SavePictureTo(missing));
        lines = log.Lines();
    }
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("warning: system: cannot save picture " + missing + ": "))
        << lines[0].toStdString();
    // The wording of the reason depends on the system, so only its presence is checked: the line
    // must be longer than the part before it.
    EXPECT_GT(lines[0].size(), ("warning: system: cannot save picture " + missing + ": ").size())
        << "the system's reason follows";
}

TEST_F(OverlayFixture, ASaveSaysWhereThePictureWentOrWhyNot) {
    QTemporaryDir dir;
    Command(ID_RED_PENCIL);
    CWndMsg* window = O().MessageWindow();
    ASSERT_NE(window, nullptr);

    m_host.savePath = dir.filePath("saved.jpg");
    O().SavePicture();
    ASSERT_TRUE(QFile::exists(*m_host.savePath));
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->Text(), "picture saved to " + QFileInfo(*m_host.savePath).absoluteFilePath());
    // Above zero the message goes away by itself; zero would keep it on the screen.
    EXPECT_GT(window->TimeoutMs(), 0);

    m_host.savePath = dir.filePath("no/such/folder/x.jpg");
    O().SavePicture();
    const QString prefix = "picture not saved to " + *m_host.savePath + ": ";
    EXPECT_TRUE(window->Text().startsWith(prefix)) << window->Text().toStdString();
    EXPECT_GT(window->Text().size(), prefix.size()) << "the reason follows";

    // A cancelled dialog says nothing.
    window->OnTimer();
    // The message of the failed save was hidden just above, so a window visible after this save
    // could only come from this save.
    m_host.savePath = QString();
    O().SavePicture();
    EXPECT_FALSE(window->IsVisible());
}

// ---- message windows ----

TEST(MessageWindow, CornersAreCutByThreePixelDiagonal) {
    // A pixel is cut when its distances to the two edges of its corner add up to less than 3. At
    // the top right (477, 0) is 2 from the side and is cut, while (476, 0) is 3 from it and stays.
    const QRegion shape = CWndMsg::ShapeRegion(480, 200);
    const QPoint cut[] = {{0, 0},   {1, 0},   {2, 0},   {0, 1},   {1, 1},     {0, 2},    {479, 0},
                          {477, 0}, {478, 1}, {0, 199}, {1, 198}, {479, 199}, {477, 199}};
    for (QPoint p : cut)
        EXPECT_FALSE(shape.contains(p)) << p.x() << "," << p.y();
    const QPoint kept[] = {{3, 0}, {2, 1}, {1, 2}, {0, 3}, {476, 0}, {479, 3}, {240, 100}};
    for (QPoint p : kept)
        EXPECT_TRUE(shape.contains(p)) << p.x() << "," << p.y();
}

class MessageWindowFixture : public ::testing::Test {
  protected:
    // The application object must exist before a widget is made, so App() comes first.
    void SetUp() override {
        App();
        m_owned = std::make_unique<CWndMsg>();
        m_owned->Create(0, 0, 480, 200);
    }
    // Sends a press with no release, straight to the window and without the event queue, so its
    // effect can be checked on the next line.
    void Click() {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_owned.get(), &press);
    }
    std::unique_ptr<CWndMsg> m_owned;
    CWndMsg& Wnd() { return *m_owned; }
};

TEST_F(MessageWindowFixture, TimeOutHidesAndClickHidesEarly) {
    Wnd().Show("Title", "Channel 3", "footer", 60);
    EXPECT_TRUE(Wnd().isVisible());
    EXPECT_EQ(Wnd().IsVisible(), 1);
    Pump(500);
    EXPECT_FALSE(Wnd().isVisible());
    EXPECT_EQ(Wnd().IsVisible(), 0);

    // With six seconds to go, a window hidden right after the click was hidden by the click and
    // not by the timer.
    Wnd().Show("Title", "Channel 4", "footer", 6000);
    Click();
    EXPECT_FALSE(Wnd().isVisible());
    EXPECT_EQ(Wnd().IsVisible(), 0);
}

TEST_F(MessageWindowFixture, NoTimeOutStaysAndCancelsPendingHide) {
    // This starts a 60 ms time-out. The second Show, with 0, must stop it, or the old timer would
    // hide the new text during the wait below. The click must leave a message without time-out
    // alone as well.
    Wnd().Show("Title", "first", "", 60);
    Wnd().Show("Title", "second", "", 0);
    Click();
    Pump(500);
    EXPECT_TRUE(Wnd().isVisible());
    EXPECT_EQ(Wnd().IsVisible(), 1);
}

TEST_F(MessageWindowFixture, PaintsPanelTextAndEllipsis) {
    Wnd().Show("Title", "Hi", "Footer", 0);
    const QImage image = Wnd().Render();
    ASSERT_EQ(image.size(), QSize(480, 200));
    // Near the right edge, beside the text. The mask drops the alpha byte from the comparison.
    EXPECT_EQ(image.pixel(470, 100) & 0xFFFFFFu, 0xD0F0FFu); // light blue panel
    int blue = 0;
    // Counts pure blue in the middle band, where the text stands. Smoothed edge pixels do not
    // match, and the low limit of 50 lets the test pass with whichever font is installed.
    for (int y = 25; y < 175; ++y) {
        for (int x = 10; x < 470; ++x)
            blue += (image.pixel(x, y) & 0xFFFFFFu) == 0x0000FFu;
    }
    EXPECT_GT(blue, 50);

    QFont font("Times New Roman");
    font.setPixelSize(40);
    font.setBold(true);
    const QString longText = QString("The wireless channel could not be changed ").repeated(6);
    // 460 by 150 is the room for text in a 480 by 200 panel: 10 pixels are kept free at each side
    // and 25 at top and bottom.
    const QStringList lines = CWndMsg::FitText(longText, font, QSize(460, 150));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    EXPECT_LE(lines.size() * QFontMetricsF(font).height(), 150.0);
    EXPECT_EQ(CWndMsg::FitText("Short", font, QSize(460, 150)), QStringList{"Short"});
}

TEST_F(MessageWindowFixture, LongTextWrapsAndThePanelGrowsOnTheWorkArea) {
    // A real message of several lines that must be readable in full even on the smallest room
    // below; the endless one is there to be cut.
    const QString advice = QStringLiteral(
        "Recording and screen snapshots in a Wayland session need the desktop portal "
        "(xdg-desktop-portal and a backend for this desktop), which is not running. Install it, "
        "log in again and retry.");
    const QString endless = QString("The wireless channel could not be changed ").repeated(40);
    const struct {
        QString text;
        QSize room;
        bool whole;
    } cases[] = {
        {"Channel 3", {1280, 720}, true}, {advice, {1280, 720}, true},  {advice, {960, 540}, true},
        {advice, {640, 360}, true},       {endless, {640, 360}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " characters in " << c.room.width()
                                        << "x" << c.room.height());
        const CWndMsg::Layout layout = CWndMsg::LayOut(c.text, QSize(480, 200), c.room);
        EXPECT_TRUE(QRect(QPoint(), c.room).contains(QRect(QPoint(), layout.size)));
        EXPECT_TRUE(layout.size.width() >= 480 && layout.size.height() >= 200);
        // Part of the screen stays free around it.
        EXPECT_LE(layout.size.width(), std::max(480, c.room.width() * 3 / 4));
        // The limits never go below the base size. In a 640 by 360 room the width stays at 480,
        // three quarters of 640, and the height may reach 240; in 1280 by 720 the panel may grow
        // to 960 by 480.
        EXPECT_LE(layout.size.height(), std::max(200, c.room.height() * 2 / 3));
        // Measured with the font the layout chose, family, weight and pixel size alike; with
        // another size the lines would not match the widths they were broken for.
        QFont font(LoadString(IDS_FONT_FAMILY));
        font.setPixelSize(layout.textPixels);
        font.setBold(true);
        EXPECT_LE(layout.lines.size() * QFontMetricsF(font).height(), layout.size.height() - 50.0);
        for (const QString& line : layout.lines)
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), layout.size.width() - 20.0);
        const bool cut = layout.lines.back().endsWith(QChar(0x2026));
        EXPECT_EQ(cut, !c.whole);
        if (c.whole) {
            // Breaking a line drops the space at the break, so the lines are joined with one and
            // runs of spaces are evened out on both sides before comparing.
            EXPECT_EQ(layout.lines.join(' ').simplified(), c.text.simplified());
        }
        if (c.text.size() < 20) {
            EXPECT_EQ(layout.size, QSize(480, 200)) << "a short text keeps the panel's size";
        }
    }
    // The panel shown takes that size, and a short text after a long one shrinks it back.
    Wnd().Show("Snapshot", advice, "", 0);
    // The endless time-out of 0 keeps the panel up while its size is read, and the growth must
    // leave it inside the screen.
    EXPECT_GT(Wnd().height(), 200);
    EXPECT_TRUE(Wnd().screen()->availableGeometry().contains(Wnd().geometry()));
    EXPECT_EQ(Wnd().Render().size(), Wnd().size());
    Wnd().Show("Title", "Hi", "", 0);
    EXPECT_EQ(Wnd().size(), QSize(480, 200));
}

TEST(MessageStack, ShapedFromBitmapAndPushPop) {
    App();
    const QImage bitmap = CMsgWnd::Bitmap();
    ASSERT_EQ(bitmap.size(), QSize(120, 120));
    const QRegion shape = CMsgWnd::ShapeRegion(bitmap);
    // Black pixels of the bitmap lie outside the window's shape and all others inside. A step of 7
    // tests 18 by 18 points, the last row and column included, as 119 is 17 times 7.
    for (int y = 0; y < 120; y += 7) {
        for (int x = 0; x < 120; x += 7)
            ASSERT_EQ(shape.contains(QPoint(x, y)), (bitmap.pixel(x, y) & 0xFFFFFFu) != 0)
                << x << "," << y;
    }
    CMsgWnd wnd;
    wnd.Create();
    EXPECT_FALSE(wnd.isVisible());
    // The first message brings the window up. A click takes off the newest, so "two" goes before
    // "one", and the window hides when none are left.
    wnd.Push("one");
    wnd.Push("two");
    EXPECT_TRUE(wnd.isVisible());
    wnd.OnClick();
    EXPECT_EQ(wnd.Messages(), QStringList{"one"});
    EXPECT_TRUE(wnd.isVisible());
    wnd.OnClick();
    EXPECT_FALSE(wnd.isVisible());
}

// The overlay makes both windows along with itself and keeps them hidden until there is something
// to say.
TEST_F(OverlayFixture, OverlayOwnsMessageWindows) {
    ASSERT_NE(O().MessageWindow(), nullptr);
    ASSERT_NE(O().MessageStack(), nullptr);
    EXPECT_EQ(O().MessageStack()->windowTitle(), "Kelo-Message");
    EXPECT_FALSE(O().MessageStack()->isVisible());
    EXPECT_EQ(O().MessageWindow()->size(), QSize(480, 200));
    O().ShowMessage("t", "x", "f", 0);
    EXPECT_TRUE(O().MessageWindow()->isVisible());
    EXPECT_EQ(O().IsInitialised(), 1);
}

} // namespace
} // namespace pavix::overlay::test
