// The picture button and the coloured button and label, drawn offscreen.
#include "overlay/CDlgMivoSetting.h"
#include "overlay/CDlgToolRight.h"
#include "platform/StringTable.h"
#include "widgets/CButtonEx.h"
#include "widgets/CPictureButton.h"
#include "widgets/CStaticEx.h"

#include "overlay/OverlayTestSupport.h"

#include <QEnterEvent>
#include <QPainter>

namespace pavix::test {
namespace {

using overlay::test::App;
using overlay::test::Rgb;

// Renders child inside a blue parent and returns the parent's picture.
QImage OverParent(QWidget& parent) {
    // A child that paints nothing at some point shows this blue there, which is how the tests tell
    // transparent from painted. The palette stays with the parent, so a later plain grab has the
    // blue background too.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(pal);
    return parent.grab().toImage();
}

TEST(PictureButton, GreenIsSeeThroughAndHoverSwapsPictures) {
    // Qt allows no widget or pixmap before the application object exists, so this comes first in
    // every test here.
    App();
    QWidget parent;
    parent.resize(50, 50);
    CPictureButton button(&parent);
    button.setGeometry(0, 0, 50, 50);
    QPixmap normal(50, 50);
    normal.fill(QColor(0, 255, 0));
    {
        // The left half becomes red and the right half keeps the pure green that counts as
        // transparent. The block ends the painter before the pixmap is handed to the button.
        QPainter p(&normal);
        p.fillRect(0, 0, 25, 50, QColor(255, 0, 0));
    }
    QPixmap hover(50, 50);
    hover.fill(QColor(255, 255, 255));
    button.SetPixmaps(normal, hover);

    QImage shot = OverParent(parent);
    EXPECT_EQ(Rgb(shot, 10, 10), 0xFF0000u);
    EXPECT_EQ(Rgb(shot, 40, 10), 0x0000FFu) << "the key shows the parent";

    // The enter and leave events are sent by hand, so the test does not depend on where the real
    // mouse pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHover());
    shot = parent.grab().toImage();
    // The same point showed the parent's blue a moment ago. The hover picture has no green in it
    // and covers the button completely.
    EXPECT_EQ(Rgb(shot, 40, 10), 0xFFFFFFu);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHover());
}

TEST(PictureButton, TooltipFromTheStringTable) {
    App();
    CPictureButton button;
    button.SetTooltipId(156);
    EXPECT_EQ(button.toolTip(), " [ Red pencil ] ");
    // An id that is not in the table must clear the earlier text. Leaving it would show a tooltip
    // that belongs to another button.
    button.SetTooltipId(999999);
    EXPECT_TRUE(button.toolTip().isEmpty());
}

TEST(PictureButton, MissingPictureLeavesTheButtonBlank) {
    App();
    QWidget parent;
    parent.resize(50, 50);
    CPictureButton button(&parent);
    button.setGeometry(0, 0, 50, 50);
    // Neither id has a picture. The button must cope with that and paint nothing, not even a
    // background, so the parent's blue shows in its middle.
    button.SetPictures(999998, 999999);
    EXPECT_TRUE(button.CurrentPixmap().isNull());
    EXPECT_EQ(Rgb(OverParent(parent), 25, 25), 0x0000FFu);
}

TEST(PictureArtwork, EveryPictureLoadsAtItsSizeAndAtDoubleScale) {
    App();
    using namespace overlay;
    // Building the two windows registers their artwork.
    CDlgToolRight bar;
    CDlgMivoSetting dialog(QRect(0, 0, 800, 600));
    const std::pair<int, QSize> sizes[] = {{IDB_TOOL_BAR, {54, 738}},
                                           {IDB_TABLET, {50, 52}},
                                           {CDlgMivoSetting::IDB_PARAMETER_SKIN, {650, 563}}};
    for (auto [id, size] : sizes) {
        const QImage image = LoadPicture(id);
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_EQ(image.size(), size) << id;
    }
    for (int id : {IDB_RED_PENCIL_NORMAL,
                   IDB_RED_PENCIL_HOVER,
                   IDB_MAGNIFIER_HOVER,
                   IDB_PARAMETER_SETTING_NORMAL,
                   IDB_PARAMETER_SETTING_HOVER,
                   IDB_COLOR_PENCIL_NORMAL,
                   IDB_COLOR_PENCIL_HOVER,
                   IDB_BLUE_PENCIL_NORMAL,
                   IDB_BLUE_PENCIL_HOVER,
                   IDB_FOCUS_LAMP_NORMAL,
                   IDB_FOCUS_LAMP_HOVER,
                   IDB_MAGNIFIER_NORMAL,
                   IDB_ERASER_HOVER,
                   IDB_ERASER_NORMAL,
                   IDB_RECORDING_NORMAL,
                   IDB_VIDEO_HOVER,
                   IDB_VIDEO_NORMAL,
                   IDB_RECORDING_HOVER,
                   IDB_BLANK_SCREEN_HOVER,
                   IDB_BLANK_SCREEN_NORMAL,
                   IDB_CURTAIN_NORMAL,
                   IDB_CURTAIN_HOVER,
                   IDB_WHITEBOARD_NORMAL,
                   IDB_WHITEBOARD_HOVER,
                   IDB_SAVE_PICTURE_HOVER,
                   IDB_SAVE_PICTURE_NORMAL,
                   IDB_CLOCK_HOVER,
                   IDB_CLOCK_NORMAL}) {
        SCOPED_TRACE(id);
        // At scale 2 the picture has twice the pixels each way but still counts as 50 by 50 in
        // layout units, so it fills the same button on a dense display without being stretched.
        const QImage image = LoadPicture(id, 2.0);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(100, 100));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(50, 50));
        EXPECT_EQ(image.pixel(0, 0), kPictureKey) << "corners outside the face are keyed";
        // Only the colours are compared here, with the alpha masked off. A middle in the key
        // colour would be a hole in the button's face.
        EXPECT_NE(image.pixel(50, 50) & 0xFFFFFFu, kPictureKey & 0xFFFFFFu);
    }
    // Hover pictures are brighter than their normal ones.
    const QImage normal = LoadPicture(IDB_WHITEBOARD_NORMAL),
                 hover = LoadPicture(IDB_WHITEBOARD_HOVER);
    // Loaded at single scale, so the point lies near the bottom of the 50-pixel picture. qGray
    // weighs the three channels into one brightness, which allows a comparison whatever the hue.
    EXPECT_GT(qGray(hover.pixel(25, 45)), qGray(normal.pixel(25, 45)));
}

TEST(ColourControls, DefaultBlackOnWhiteAndOwnColoursAndFont) {
    App();
    CButtonEx button("OK");
    CStaticEx label("Width");
    EXPECT_EQ(button.TextColour(), QColor(0, 0, 0));
    EXPECT_EQ(button.BackColour(), QColor(255, 255, 255));
    EXPECT_EQ(label.TextColour(), QColor(0, 0, 0));
    EXPECT_EQ(label.BackColour(), QColor(255, 255, 255));

    button.resize(100, 40);
    label.resize(65, 18);
    button.SetBackColour(QColor(10, 20, 30));
    label.SetBackColour(QColor(200, 100, 50));
    label.SetTextColour(QColor(1, 2, 3));
    // The expected numbers are the set colours in hexadecimal: 10, 20, 30 is 0A 14 1E, and 200,
    // 100, 50 is C8 64 32. The points lie close to the edge, where the background is seen and not
    // the text.
    EXPECT_EQ(Rgb(button.grab().toImage(), 50, 4), 0x0A141Eu);
    EXPECT_EQ(Rgb(label.grab().toImage(), 60, 2), 0xC86432u);

    label.SetPointFont(120, "Serif");
    // The size is given in tenths of a point, so 120 is 12 points and 95 is 9.5. Fractions must
    // survive, hence the comparison as floating point.
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 12.0);
    EXPECT_EQ(label.font().family(), "Serif");
    button.SetPointFont(95, "Sans");
    EXPECT_DOUBLE_EQ(button.font().pointSizeF(), 9.5);
}

TEST(ColourControls, GroupBoxLetsThePressThroughAndPaintsOnlyItsFrame) {
    App();
    QWidget parent;
    parent.resize(200, 100);
    CButtonEx group("Color", &parent);
    group.setGeometry(0, 0, 200, 100);
    group.SetGroupBox(true);
    // The parameter dialog's pen group covers the swatches, which the dialog picks by the point of
    // the press. A group box that took mouse events would keep those presses from it.
    EXPECT_TRUE(group.testAttribute(Qt::WA_TransparentForMouseEvents));
    // An ordinary CButtonEx would fill this point with its white background; as a group box it
    // must leave the inside alone.
    EXPECT_EQ(Rgb(OverParent(parent), 100, 60), 0x0000FFu) << "the inside is the parent's";
}

} // namespace
} // namespace pavix::test
