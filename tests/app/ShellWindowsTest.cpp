/*
 * Checks the splash, version and about windows of the shell: sizes, pixels, shape, captions and
 * the result each closes with. The splash and version windows take a function that supplies their
 * pictures by id, so the tests pass in generated ones whose pixels are known and work out the
 * expected frame from them. The real artwork is checked on its own through LoadShellPicture.
 * Nothing waits for a timer or a user: the tests call Tick, send the clicks themselves and catch
 * the result from the finished signal.
 */
#include "ShellTestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CDlgSplash.h"
#include "app/CDlgVersion.h"
#include "app/ShellPictures.h"
#include "platform/StringTable.h"
#include "widgets/CLinkLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pavix;

namespace {

// No strip pixel can equal this: the strip's green is id - 400, at most 10, against 250 here.
const QRgb kBackground = qRgb(250, 250, 250);

// Each strip part tells its id and its own column: red = column, green = id - 400,
// blue = row. The background is one flat colour.
QImage FixturePicture(int id, qreal) {
    if (id == 407) {
        QImage back(CDlgSplash::kWidth, CDlgSplash::kHeight, QImage::Format_ARGB32);
        back.fill(kBackground);
        return back;
    }
    // Columns up to 149 and rows up to 107 fit in one colour byte, so no two pixels of the strip
    // are alike.
    QImage part(CDlgSplash::kPartWidth, CDlgSplash::kStripHeight, QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            part.setPixel(x, y, qRgb(x, id - 400, y));
    return part;
}

// What column c of the strip must look like: parts 408, 409, 410, 406 left to right.
QRgb StripPixel(int c, int y) {
    // Part 406 comes last despite its lower number. For example, column 200 is column 50 of the
    // second part, 409, so its red is 50 and its green 9.
    static const int ids[] = {408, 409, 410, 406};
    return qRgb(c % 150, ids[c / 150] - 400, y);
}

class ShellWindowsTest : public ::testing::Test {
  protected:
    // Qt allows no widget before the application object exists, so it is made before each test
    // body runs.
    void SetUp() override { shelltest::App(); }
};

TEST_F(ShellWindowsTest, SplashOffsetRunsToSixHundredThenStartsAgain) {
    CDlgSplash splash(0, nullptr, FixturePicture);
    EXPECT_EQ(splash.Offset(), 0);
    // The offset takes 601 values, 0 to 600, before it starts again. Offsets 600 and 0 show the
    // same picture, because columns are taken modulo 600.
    for (int expected = 1; expected <= 600; ++expected) {
        splash.Tick();
        ASSERT_EQ(splash.Offset(), expected);
    }
    splash.Tick();
    EXPECT_EQ(splash.Offset(), 0);
    splash.Tick();
    EXPECT_EQ(splash.Offset(), 1);
}

TEST_F(ShellWindowsTest, SplashShowsA490WidePartOfTheStripWrappingAtItsEnd) {
    CDlgSplash splash(0, nullptr, FixturePicture);
    ASSERT_EQ(splash.Strip().size(), QSize(600, 108));
    // A step of 37 shares no factor with the part width of 150, so the samples fall on different
    // columns in each of the four parts.
    for (int c = 0; c < 600; c += 37)
        ASSERT_EQ(splash.Strip().pixel(c, 5), StripPixel(c, 5)) << c;

    // 110 is the last offset that needs no wrapping, as 110 + 489 = 599; 599 and 600 are the ends
    // of the run. The offset only moves forward, so the list is in rising order.
    for (int offset : {0, 1, 110, 200, 599, 600}) {
        SCOPED_TRACE(offset);
        while (splash.Offset() != offset)
            splash.Tick();
        const QImage frame = splash.ComposeFrame();
        ASSERT_EQ(frame.size(), QSize(492, 324));
        for (int i = 0; i < 490; ++i) {
            const int c = (offset + i) % 600;
            // The first, middle and last of the band's 108 rows.
            for (int y : {0, 53, 107})
                ASSERT_EQ(frame.pixel(1 + i, 149 + y), StripPixel(c, y)) << "column " << i;
        }
        // Nothing outside the band at (1, 149), 490 x 108.
        for (QPoint p : {QPoint(0, 149), QPoint(491, 149), QPoint(1, 148), QPoint(1, 257),
                         QPoint(300, 10), QPoint(491, 256), QPoint(490, 257)})
            EXPECT_EQ(frame.pixel(p), kBackground) << p.x() << "," << p.y();
    }
    // At 200 the strip's columns 200..599 come first, then 0..89.
    while (splash.Offset() != 200)
        splash.Tick();
    const QImage frame = splash.ComposeFrame();
    EXPECT_EQ(frame.pixel(1, 149), StripPixel(200, 0));
    // Strip column c lands on frame x = c - 200 + 1, so the last one, 599, is at 400. The 90
    // columns left, 0 to 89, fill 401 to 490.
    EXPECT_EQ(frame.pixel(400, 149), StripPixel(599, 0));
    EXPECT_EQ(frame.pixel(401, 149), StripPixel(0, 0));
    EXPECT_EQ(frame.pixel(490, 149), StripPixel(89, 0));
}

TEST_F(ShellWindowsTest, SplashEditionsNineAndTenShowOnlyTheBackground) {
    const struct {
        int edition;
        bool strip;
    } cases[] = {{0, true}, {7, true}, {9, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        CDlgSplash splash(c.edition, nullptr, FixturePicture);
        // One step of the animation, so that a strip drawn only after the first tick would be
        // noticed too.
        splash.Tick();
        const QImage frame = splash.ComposeFrame();
        EXPECT_EQ(splash.ShowsStrip(), c.strip);
        // This point lies inside the band, so it differs from the background exactly when the
        // strip is drawn.
        EXPECT_EQ(frame.pixel(100, 200) != kBackground, c.strip);
        if (!c.strip) {
            // Made in the frame's own format, because QImage's comparison also fails on images of
            // different formats.
            QImage flat(frame.size(), frame.format());
            flat.fill(kBackground);
            EXPECT_EQ(frame, flat);
        }
    }
}

TEST_F(ShellWindowsTest, SplashIsCaptionedCentredAndClosesOnLeftClick) {
    CDlgSplash splash(0, nullptr, FixturePicture);
    EXPECT_EQ(splash.windowTitle(), LoadString(IDS_PRODUCT_TITLE));
    EXPECT_EQ(splash.size(), QSize(492, 324));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    // Neither Accepted (1) nor Rejected (0), so a signal that never came cannot pass for an
    // answer.
    int finished = -1;
    QObject::connect(&splash, &QDialog::finished, [&](int r) { finished = r; });
    // open() returns at once, where exec() would block in its own event loop and the click below
    // would never be sent.
    splash.open();
    ASSERT_TRUE(splash.isVisible());
    shelltest::LeftClick(&splash, QPoint(200, 100));
    EXPECT_EQ(finished, int(QDialog::Accepted));
    EXPECT_FALSE(splash.isVisible());
}

// A version picture with a 6 pixel pure red border, one red dot inside and a
// nearly red one beside it.
QImage BorderedVersionPicture(int id, qreal) {
    // Ids other than 400 get a button-sized picture filled with the key colour.
    if (id != 400) {
        QImage button(70, 29, QImage::Format_RGB32);
        button.fill(kButtonKey);
        return button;
    }
    QImage picture(410, 270, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    for (int y = 6; y < 264; ++y)
        for (int x = 6; x < 404; ++x)
            picture.setPixel(x, y, qRgb(40, 110, 200));
    picture.setPixel(100, 100, qRgb(255, 0, 0));
    // One step away from pure red: the shape must match the colour exactly, so this pixel stays
    // while its neighbour at (100, 100) is cut.
    picture.setPixel(101, 100, qRgb(254, 0, 0));
    return picture;
}

TEST_F(ShellWindowsTest, VersionWindowIsCutAlongThePictureRedPixels) {
    CDlgVersion version(nullptr, BorderedVersionPicture);
    EXPECT_EQ(version.size(), QSize(410, 270));
    EXPECT_EQ(version.windowTitle(), LoadString(IDS_VERSION_TITLE));
    const QRegion shape = version.mask();
    // The 6 pixel border is gone on each side: 410 - 12 = 398 and 270 - 12 = 258.
    EXPECT_EQ(shape.boundingRect(), QRect(6, 6, 398, 258));
    for (QPoint inside : {QPoint(6, 6), QPoint(403, 263), QPoint(205, 135), QPoint(101, 100)})
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
    for (QPoint cut :
         {QPoint(0, 0), QPoint(5, 135), QPoint(404, 135), QPoint(205, 269), QPoint(100, 100)})
        EXPECT_FALSE(shape.contains(cut)) << cut.x() << "," << cut.y();
}

TEST_F(ShellWindowsTest, VersionButtonsSitWhereTheArtExpectsAndAnswer) {
    const struct {
        bool ok;
        int result;
    } cases[] = {{true, QDialog::Accepted}, {false, QDialog::Rejected}};
    for (const auto& c : cases) {
        CDlgVersion version(nullptr, BorderedVersionPicture);
        // The two buttons are placed evenly: 91 pixels are free left of OK, and 410 - (249 + 70) =
        // 91 right of Cancel.
        EXPECT_EQ(version.OkButton()->geometry(), QRect(91, 217, 70, 29));
        EXPECT_EQ(version.CancelButton()->geometry(), QRect(249, 217, 70, 29));
        int finished = -1;
        QObject::connect(&version, &QDialog::finished, [&](int r) { finished = r; });
        version.open();
        (c.ok ? version.OkButton() : version.CancelButton())->click();
        EXPECT_EQ(finished, c.result);
    }
}

TEST_F(ShellWindowsTest, ProgramArtworkHasTheStatedSizesAndKeys) {
    const struct {
        int id;
        QSize size;
    } cases[] = {{393, {120, 60}},  {396, {70, 29}},   {397, {70, 29}},   {398, {70, 29}},
                 {399, {70, 29}},   {400, {410, 270}}, {406, {150, 108}}, {407, {492, 324}},
                 {408, {150, 108}}, {409, {150, 108}}, {410, {150, 108}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QImage one = LoadShellPicture(c.id, 1.0);
        ASSERT_FALSE(one.isNull());
        EXPECT_EQ(one.size(), c.size);
        // Twice the pixels but the same size in layout units, so a window keeps its dimensions
        // when the screen's scale changes.
        const QImage two = LoadShellPicture(c.id, 2.0);
        EXPECT_EQ(two.size(), c.size * 2); // sharp on a 200 % screen
        EXPECT_EQ(two.deviceIndependentSize().toSize(), c.size);
    }
    // An id without a picture gives a null image.
    EXPECT_TRUE(LoadShellPicture(401).isNull());

    // The real version picture has red corners that the shape cuts away, and the
    // buttons' corners carry the green key.
    const QImage version = LoadShellPicture(IDB_VERSION);
    EXPECT_EQ(version.pixel(0, 0), kVersionShapeKey);
    // The shape function is static, so the real artwork can be checked without opening a window.
    const QRegion shape = CDlgVersion::ShapeFromPicture(version);
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(409, 269)));
    EXPECT_TRUE(shape.contains(QPoint(205, 135)));
    EXPECT_TRUE(shape.contains(QPoint(126, 231))); // under the OK button
    EXPECT_EQ(LoadShellPicture(IDB_OK_UP).pixel(0, 0), kButtonKey);
    // The middle of the 70 x 29 button. The key colour belongs to the corners only; here it would
    // leave a hole in the face.
    EXPECT_NE(LoadShellPicture(IDB_OK_UP).pixel(35, 14), kButtonKey);
}

TEST_F(ShellWindowsTest, AboutShowsProductVersionAndTheMakersAddress) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Orlanto HB4 Wireless Tablet"));
    EXPECT_FALSE(about.windowIcon().isNull());
    // Only the fixed start of the text is compared, so a new version number does not break the
    // test; the next check makes sure that something follows.
    EXPECT_TRUE(about.ProductLine()->text().startsWith(
        QStringLiteral("Orlanto HB4 Wireless Tablet V1.4\nPavix ")));
    EXPECT_FALSE(about.ProductLine()->text().endsWith(QStringLiteral("Pavix ")));

    // The child is found by its object name, which is the numeric control id written as text.
    CLinkLabel* link = about.findChild<CLinkLabel*>(QString::number(CAboutDlg::kLinkId));
    ASSERT_NE(link, nullptr);
    // Without this, the two comparisons below could pass with both sides empty.
    ASSERT_FALSE(LoadString(IDS_MAKER_ADDRESS).isEmpty());
    EXPECT_EQ(link->Address(), LoadString(IDS_MAKER_ADDRESS));
    EXPECT_EQ(link->toolTip(), LoadString(IDS_MAKER_ADDRESS));

    int finished = -1;
    QObject::connect(&about, &QDialog::finished, [&](int r) { finished = r; });
    about.open();
    about.OkButton()->click();
    EXPECT_EQ(finished, int(QDialog::Accepted));
}

// The shell's own windows fit a 1280 x 720 work area, the 960 x 516 one of
// 1920 x 1080 at 200 % under a panel and even 1280 x 720 at 200 %, with
// their labels whole.
TEST_F(ShellWindowsTest, WindowsFitSmallAndScaledWorkAreas) {
    CDlgSplash splash(0, nullptr, FixturePicture);
    CDlgVersion version(nullptr, BorderedVersionPicture);
    CAboutDlg about;
    for (QDialog* window : std::initializer_list<QDialog*>{&splash, &version, &about}) {
        SCOPED_TRACE(window->metaObject()->className());
        // Showing the window makes its layout place the children; before that the label widths
        // measured below would not be final.
        window->show();
        const bool captioned = !(window->windowFlags() & Qt::FramelessWindowHint);
        for (const QSize room : {QSize(1280, 720), QSize(960, 516), QSize(640, 360)}) {
            EXPECT_LE(window->width(), room.width());
            // height() leaves out the window frame, so a window with a title bar is given 30
            // pixels more. The frameless splash needs only its own 324 of the smallest room's 360.
            EXPECT_LE(window->height() + (captioned ? 30 : 0), room.height());
        }
        // A label narrower than its minimum size hint would have its text cut off.
        for (const QLabel* label : window->findChildren<QLabel*>())
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << label->text().toStdString();
        window->hide();
    }
}

} // namespace
