/*
 * Shows one overlay's pen, magnifier and focus lamp settings in a skinned, frameless dialog and
 * edits them there. OpenFor creates the dialog, copies the settings in and returns at once.
 * Colours, thicknesses and eraser sizes are painted cells that a press changes through HitTest,
 * while sizes and lists are child widgets read in OnOK. The edits stay in the dialog's own copies
 * until finished arrives with Accepted and CopyTo hands them over. Positions are written in the
 * skin's pixels and multiplied by one scale, and mouse positions are divided by it again.
 */
#include "overlay/CDlgMivoSetting.h"

#include "overlay/CDlgTeach.h"
#include "overlay/OverlayLog.h"
#include "platform/StringTable.h"
#include "platform/WorkAreaFit.h"
#include "widgets/CButtonEx.h"
#include "widgets/CPictureButton.h"
#include "widgets/CStaticEx.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpressionValidator>

#include <cmath>
#include <limits>

// Resources of a static library must be registered by hand.
static void InitParameterResources() {
    // Kept outside the namespaces because the macro declares a function that has to be found at
    // global scope.
    Q_INIT_RESOURCE(parameter);
}

namespace pavix::overlay {

namespace {

// Three rows of four, read as 4 * row + column by both paintEvent and HitTest: row 1, column 3 is
// index 7, yellow. A change of order moves the colours on the dialog, but the two stay in step.
constexpr QRgb kSwatches[12] = {
    qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 128, 0),
    qRgb(0, 128, 128), qRgb(128, 0, 128), qRgb(128, 128, 128), qRgb(255, 255, 0),
    qRgb(0, 0, 0),     qRgb(255, 0, 0),   qRgb(0, 0, 255),     qRgb(0, 255, 0),
};

// Edit and Digits both become a QLineEdit; Digits adds a validator that lets in nothing but 0 to
// 9, so no sign can be typed there.
enum class Kind { Group, Label, Edit, Digits, List, Button };

// Position and size are in unscaled skin pixels. The id serves as the key in m_controls and,
// written as a number, as the widget's object name.
struct ControlSpec {
    int id;
    Kind kind;
    const char* text;
    int x, y, w, h;
};

// The closed drop-down lists are one line high; their lists open below.
constexpr int kListHeight = 20;
// Room kept between a group's frame and what it holds.
constexpr int kGroupInnerMargin = 5;
// How long a window-system move must rest before the dialog is put back on the screen.
constexpr int kSettleMs = 250;

using D = CDlgMivoSetting;

constexpr ControlSpec kControls[] = {
    {D::IDC_PEN_GROUP, Kind::Group, "Brush-pencil Setting", 53, 135, 363, 343},
    {D::IDC_COLOR_GROUP, Kind::Group, "Color", 67, 152, 248, 135},
    {D::IDC_THICKNESS_GROUP, Kind::Group, "Thickness", 67, 295, 248, 93},
    {D::IDC_ERASER_GROUP, Kind::Group, "Eraser Size", 67, 401, 248, 67},
    {D::IDC_EXAMPLE_GROUP, Kind::Group, "Example", 327, 152, 77, 316},
    {D::IDC_MAG_GROUP, Kind::Group, "Magnifier Setting", 429, 135, 170, 202},
    {D::IDC_MAG_WIDTH_LABEL, Kind::Label, "Width", 430, 161, 65, 18},
    {D::IDC_MAG_WIDTH, Kind::Edit, "", 501, 161, 84, 18},
    {D::IDC_MAG_HEIGHT_LABEL, Kind::Label, "Hight", 430, 193, 65, 18},
    {D::IDC_MAG_HEIGHT, Kind::Edit, "", 501, 193, 84, 18},
    {D::IDC_MAG_SCALE_LABEL, Kind::Label, "Scaling", 430, 226, 65, 18},
    {D::IDC_MAG_SCALE, Kind::List, "", 501, 226, 84, kListHeight},
    {D::IDC_MAG_TRANS_LABEL, Kind::Label, "Trans", 430, 258, 65, 18},
    {D::IDC_MAG_TRANS, Kind::List, "", 501, 258, 84, kListHeight},
    {D::IDC_MAG_TYPE_LABEL, Kind::Label, "Type", 430, 291, 65, 18},
    {D::IDC_MAG_TYPE, Kind::List, "", 501, 291, 84, kListHeight},
    {D::IDC_LAMP_GROUP, Kind::Group, "Focus Lamp Setting", 429, 351, 170, 128},
    {D::IDC_LAMP_WIDTH_LABEL, Kind::Label, "Width", 430, 374, 65, 18},
    {D::IDC_LAMP_WIDTH, Kind::Digits, "", 501, 374, 84, 18},
    {D::IDC_LAMP_HEIGHT_LABEL, Kind::Label, "Height", 430, 408, 65, 18},
    {D::IDC_LAMP_HEIGHT, Kind::Digits, "", 501, 408, 84, 18},
    {D::IDC_LAMP_TYPE_LABEL, Kind::Label, "Type", 430, 442, 65, 18},
    {D::IDC_LAMP_TYPE, Kind::List, "", 501, 442, 84, kListHeight},
    {D::IDC_OK, Kind::Button, "OK", 182, 486, 100, 40},
    {D::IDC_CANCEL, Kind::Button, "Cancel", 370, 486, 100, 40},
};

// Colours that sit on the skin's light panel.
const QColor kPanel(231, 237, 243);
const QColor kInk(31, 45, 58);
const QColor kButtonFace(59, 77, 96);
const QColor kButtonText(255, 255, 255);

// Cell geometry of the painted areas.
QPoint SwatchCentre(int row, int col) {
    // HitTest repeats these cells as plain numbers, so the two must change together. An octagon
    // reaches 16 pixels from its centre, which makes the first cell there start at 105 - 16 = 89
    // and 185 - 16 = 169.
    return {105 + 60 * col, 185 + 40 * row};
}
QPoint ThicknessCentre(int row, int col) {
    // The squares reach 18 pixels from the centre, so HitTest's first thickness cell starts at 105
    // - 18 = 87 and 325 - 18 = 307.
    return {105 + 60 * col, 325 + 40 * row};
}
QPoint EraserCentre(int i) {
    return {105 + 90 * i, 435};
}
QRect CellSquare(QPoint c) {
    return {c.x() - 18, c.y() - 18, 36, 36};
}

void PaintOctagon(QPainter& p, QPoint c, QRgb colour) {
    const int x = c.x(), y = c.y();
    const QPolygon outline({QPoint(x - 16, y - 14), QPoint(x - 14, y - 16), QPoint(x + 14, y - 16),
                            QPoint(x + 16, y - 14), QPoint(x + 16, y + 14), QPoint(x + 14, y + 16),
                            QPoint(x - 14, y + 16), QPoint(x - 16, y + 14)});
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    p.fillPath(path, QColor::fromRgb(colour));
}

void PaintCellSquare(QPainter& p, QPoint c, bool selected) {
    const QRect square = CellSquare(c);
    p.fillRect(square, selected ? QColor(0, 255, 255) : QColor(Qt::white));
    p.setPen(QPen(selected ? Qt::black : Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so it is
    // made smaller to stay on the filled square.
    p.drawRect(square.adjusted(0, 0, -1, -1));
}

QPen LinePen(const QColor& colour, int width) {
    // Width 0 is the thinnest line the device draws: one pixel.
    QPen pen(colour, width <= 0 ? 1 : width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// Set by OpenFor, and cleared when the dialog finishes or is destroyed before that. While it is
// set, OpenFor opens nothing, whichever overlay asks.
CDlgMivoSetting* g_openDialog = nullptr; // shared by every overlay

} // namespace

CDlgMivoSetting::CDlgMivoSetting(const QRect& workArea, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_workArea(workArea), m_scale(FitScale(QSizeF(kSkinWidth, kSkinHeight), workArea.size())) {
    static const bool registered = (InitParameterResources(), true);
    (void)registered;
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(Scaled(QRect(0, 0, kSkinWidth, kSkinHeight)).size());
    CreateControls();
    // Needs the controls made just above, since it writes straight into them. OpenFor replaces
    // these first values through CopyFrom.
    ShowValues();
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &CDlgMivoSetting::KeepOnScreen);
}

// Scales the edges rather than the size, so rectangles that touch in the skin still touch
// afterwards. At scale 0.75, x 501 with width 84 runs from 376 to 439 (585 * 0.75, rounded), 63
// wide. The last point is taken back by one because QRect's bottom-right corner is inclusive.
QRect CDlgMivoSetting::Scaled(const QRect& r) const {
    if (m_scale == 1.0)
        return r;
    const auto at = [this](int v) { return int(std::lround(v * m_scale)); };
    return QRect(QPoint(at(r.left()), at(r.top())),
                 QPoint(at(r.x() + r.width()), at(r.y() + r.height())) - QPoint(1, 1));
}

CDlgMivoSetting::~CDlgMivoSetting() {
    // Deleted with its overlay: nothing may be copied back into it now.
    disconnect(this, &QDialog::finished, nullptr, nullptr);
    // Only a dialog that OpenFor made and that has not finished yet owns the pointer; one
    // constructed directly leaves it alone.
    if (m_bHoldsOpenFlag && g_openDialog == this)
        g_openDialog = nullptr;
}

void CDlgMivoSetting::CreateControls() {
    const QString face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // Works in tenths of a point: 90 is 9 points, and at scale 0.75 it becomes 68, or 6.8 points.
    // The edits and lists divide by 10 below because QFont takes whole points as its unit.
    const auto points = [this](int tenths) { return int(std::lround(tenths * m_scale)); };
    for (const ControlSpec& spec : kControls) {
        const QString text = QString::fromUtf8(spec.text);
        QWidget* control = nullptr;
        switch (spec.kind) {
        case Kind::Group: {
            auto* group = new CButtonEx(text, this);
            group->SetGroupBox(true);
            group->SetTextColour(kInk);
            group->SetBackColour(kPanel);
            group->SetPointFont(points(90), face);
            control = group;
            break;
        }
        case Kind::Label: {
            auto* label = new CStaticEx(text, this);
            label->SetTextColour(kInk);
            label->SetBackColour(kPanel);
            label->SetPointFont(points(90), face);
            // A static: presses on it belong to the dialog.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            control = label;
            break;
        }
        case Kind::Edit:
        case Kind::Digits: {
            auto* edit = new QLineEdit(this);
            if (spec.kind == Kind::Digits)
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            control = edit;
            break;
        }
        case Kind::List: {
            auto* list = new QComboBox(this);
            control = list;
            break;
        }
        case Kind::Button: {
            auto* button = new CButtonEx(text, this);
            button->SetTextColour(kButtonText);
            button->SetBackColour(kButtonFace);
            button->SetPointFont(points(100), face);
            control = button;
            break;
        }
        }
        if (spec.kind == Kind::Edit || spec.kind == Kind::Digits || spec.kind == Kind::List) {
            QFont font(face);
            font.setPointSizeF(points(90) / 10.0);
            control->setFont(font);
        }
        control->setGeometry(Scaled(QRect(spec.x, spec.y, spec.w, spec.h)));
        control->setObjectName(QString::number(spec.id));
        m_controls[spec.id] = control;
    }
    // ShowValues and OnOK translate between values and list positions by arithmetic, so the order
    // and spacing of these items count: scale is the index plus 1, transparency the index times
    // 20, and type the index plus 1. An item put in between would shift the meaning of those after
    // it.
    List(IDC_MAG_SCALE)->addItems({"1", "2", "3", "4"});
    List(IDC_MAG_TRANS)->addItems({"0", "20", "40", "60", "80", "100"});
    List(IDC_MAG_TYPE)
        ->addItems({LoadString(IDS_MAG_TYPE_FULL_SCREEN), LoadString(IDS_MAG_TYPE_RECTANGLE),
                    LoadString(IDS_MAG_TYPE_ELLIPSE)});
    List(IDC_LAMP_TYPE)
        ->addItems({LoadString(IDS_LAMP_TYPE_RECTANGLE), LoadString(IDS_LAMP_TYPE_ELLIPSE)});

    WidenLists();
    // Groups first in the list, so they sit under everything drawn inside them.
    for (const ControlSpec& spec : kControls) {
        if (spec.kind == Kind::Group)
            m_controls[spec.id]->lower();
    }

    connect(Button(IDC_OK), &QPushButton::clicked, this, &CDlgMivoSetting::OnOK);
    connect(Button(IDC_CANCEL), &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgMivoSetting::WidenLists() {
    // A list narrower than its longest item cuts it ("Full Scree"): it takes
    // the room it needs towards its group's right edge, then towards its
    // label's text, which keeps its place. All four stay one width, a column.
    const struct {
        int list, label, group;
    } rows[] = {{IDC_MAG_SCALE, IDC_MAG_SCALE_LABEL, IDC_MAG_GROUP},
                {IDC_MAG_TRANS, IDC_MAG_TRANS_LABEL, IDC_MAG_GROUP},
                {IDC_MAG_TYPE, IDC_MAG_TYPE_LABEL, IDC_MAG_GROUP},
                {IDC_LAMP_TYPE, IDC_LAMP_TYPE_LABEL, IDC_LAMP_GROUP}};
    const int margin = std::max(2, int(std::lround(kGroupInnerMargin * m_scale)));
    // The widest need of the four lists is applied to each of them, which is what keeps the column
    // even.
    int need = 0;
    for (const auto& row : rows)
        need = std::max(need, List(row.list)->sizeHint().width());
    for (const auto& row : rows) {
        QComboBox* list = List(row.list);
        const QWidget* label = Control(row.label);
        QRect g = list->geometry();
        if (need <= g.width())
            continue;
        // With scale 1 and a need of 100, a list at 501 would end at 600. The magnifier group ends
        // at 598, less the margin of 5 is 593, so the list is moved to run from 494 to 593.
        const int right = Control(row.group)->geometry().right() - margin;
        const int left = label->x() + label->sizeHint().width() + margin;
        g.setWidth(need);
        if (g.right() > right)
            g.moveRight(right);
        // setLeft moves the left edge alone, so when both limits apply the list becomes narrower
        // instead of covering its label.
        if (g.left() < left)
            g.setLeft(left);
        list->setGeometry(g);
    }
}

QWidget* CDlgMivoSetting::Control(int id) const {
    // Gives null for an unknown id, and the typed getters below also give null when the control is
    // of another kind. The methods here use the result without a test because they ask only for
    // ids listed in kControls, with the matching kind.
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}
QLineEdit* CDlgMivoSetting::Edit(int id) const {
    return qobject_cast<QLineEdit*>(Control(id));
}
QComboBox* CDlgMivoSetting::List(int id) const {
    return qobject_cast<QComboBox*>(Control(id));
}
CButtonEx* CDlgMivoSetting::Button(int id) const {
    return qobject_cast<CButtonEx*>(Control(id));
}

QRgb CDlgMivoSetting::SwatchColour(int index) {
    // An index outside 0 to 11 gives 0, a fully transparent black, which differs from the opaque
    // black at index 8.
    return index >= 0 && index < 12 ? kSwatches[index] : 0;
}

// ---- values ---------------------------------------------------------------

void CDlgMivoSetting::SetValues(const PenSettings& pen, const MagnifierSettings& magnifier,
                                const FocusLampSettings& lamp) {
    // The dialog works on copies from here on, so cancelling needs no undoing in the overlay.
    m_pen = pen;
    m_magnifier = magnifier;
    m_lamp = lamp;
    ShowValues();
    update();
}

void CDlgMivoSetting::CopyFrom(CDlgTeach& overlay) {
    SetValues(overlay.Pen(), overlay.Magnifier().Settings(), overlay.FocusLamp().Settings());
}

void CDlgMivoSetting::CopyTo(CDlgTeach& overlay) const {
    // Whole structures are assigned, so settings without a control in this dialog go back with the
    // values CopyFrom brought in.
    overlay.Pen() = m_pen;
    overlay.Magnifier().Settings() = m_magnifier;
    overlay.FocusLamp().Settings() = m_lamp;
}

void CDlgMivoSetting::ShowValues() {
    Edit(IDC_MAG_WIDTH)->setText(QString::number(m_magnifier.width));
    Edit(IDC_MAG_HEIGHT)->setText(QString::number(m_magnifier.height));
    Edit(IDC_LAMP_WIDTH)->setText(QString::number(m_lamp.width));
    Edit(IDC_LAMP_HEIGHT)->setText(QString::number(m_lamp.height));
    // A value off the list leaves the list with no selection.
    List(IDC_MAG_SCALE)->setCurrentIndex(m_magnifier.scale - 1);
    // The steps of 20 turn into positions: 0 selects the first item and 60 the fourth, index 3.
    List(IDC_MAG_TRANS)->setCurrentIndex(m_magnifier.transparency / 20);
    List(IDC_MAG_TYPE)->setCurrentIndex(m_magnifier.type - 1);
    List(IDC_LAMP_TYPE)->setCurrentIndex(m_lamp.type - 1);
}

// Accepts surrounding spaces and one leading sign: " -7 " gives -7 and "+5" gives 5. Anything else
// that isn't purely digits, such as "12a", "-" or an empty field, gives 0, so a caller can't tell
// it from a typed zero.
int CDlgMivoSetting::ReadDecimal(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    int i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        ++i;
    }
    if (i == t.size())
        return 0;
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return 0;
        value = value * 10 + (t[i].unicode() - '0');
        // Checked after every digit, so the wider type can't overflow however long the text is.
        // The negative side may go one further, as int does: "-2147483648" is kept while
        // "2147483648" gives 0.
        if (value > std::numeric_limits<int>::max() + (negative ? 1LL : 0LL))
            return 0; // too large to be a number here
    }
    return int(negative ? -value : value);
}

void CDlgMivoSetting::OnOK() {
    // No range checks: what is typed is what the overlay gets.
    m_magnifier.width = ReadDecimal(Edit(IDC_MAG_WIDTH)->text());
    m_magnifier.height = ReadDecimal(Edit(IDC_MAG_HEIGHT)->text());
    m_lamp.width = ReadDecimal(Edit(IDC_LAMP_WIDTH)->text());
    m_lamp.height = ReadDecimal(Edit(IDC_LAMP_HEIGHT)->text());
    // The reverse of ShowValues: index 3 in the scale list is stored as 4, and index 3 in the
    // transparency list as 60.
    m_magnifier.scale = List(IDC_MAG_SCALE)->currentIndex() + 1;
    m_magnifier.transparency = List(IDC_MAG_TRANS)->currentIndex() * 20;
    m_magnifier.type = List(IDC_MAG_TYPE)->currentIndex() + 1;
    m_lamp.type = List(IDC_LAMP_TYPE)->currentIndex() + 1;
    // Comes last because accept emits finished, and the handler set in OpenFor copies the members
    // to the overlay during that call.
    accept();
}

// ---- opening --------------------------------------------------------------

CDlgMivoSetting* CDlgMivoSetting::OpenDialog() {
    return g_openDialog;
}

void CDlgMivoSetting::OpenFor(CDlgTeach* overlay) {
    if (!overlay || g_openDialog)
        return;
    // The overlay is the parent, so deleting the overlay deletes an open dialog with it.
    auto* dialog = new CDlgMivoSetting(overlay->WorkAreaRect(), overlay);
    dialog->m_bHoldsOpenFlag = true;
    g_openDialog = dialog;
    dialog->CopyFrom(*overlay);
    QPointer<CDlgTeach> owner(overlay);
    // Runs for OK and Cancel alike. The settings are copied only for OK, but the tool is redrawn
    // either way, provided the overlay still exists.
    connect(dialog, &QDialog::finished, dialog, [dialog, owner](int result) {
        if (owner) {
            if (result == QDialog::Accepted)
                dialog->CopyTo(*owner);
            owner->RedrawTool();
        }
        // Released before the deferred deletion, so another dialog can be opened at once. With the
        // flag also cleared, the destructor that runs later can't touch that newer dialog's
        // pointer.
        if (g_openDialog == dialog)
            g_openDialog = nullptr;
        dialog->m_bHoldsOpenFlag = false;
        // The dialog is still inside its own signal here, so deleting it directly would pull it
        // away from under the running call.
        dialog->deleteLater();
    });
    // Window-modal over the overlay; the wait ends in finished, not in a loop here.
    dialog->open();
}

// ---- skin and painting ----------------------------------------------------

const QPixmap& CDlgMivoSetting::Skin() {
    const qreal dpr = devicePixelRatioF();
    const QSize size = Scaled(QRect(0, 0, kSkinWidth, kSkinHeight)).size();
    // The picture is loaded again only when the screen's pixel ratio or the shown size changes,
    // for instance after a move to another screen.
    if (m_skinDpr != dpr || m_skinSize != size) {
        // The key is stored before the result is known, so a missing picture isn't looked for
        // again on each paint.
        m_skinDpr = dpr;
        m_skinSize = size;
        // Drawn at the size shown, so a smaller dialog keeps a sharp skin.
        m_skin = QPixmap::fromImage(
            LoadPicture(IDB_PARAMETER_SKIN, dpr, m_scale == 1.0 ? QSize() : size));
        if (m_skin.isNull()) {
            // Told once: the plain background stands in on every paint.
            static const bool told =
                (WarnPictureMissing(IDB_PARAMETER_SKIN, "the parameter dialog's skin"), true);
            (void)told;
        }
    }
    return m_skin;
}

void CDlgMivoSetting::ApplySkin() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QPixmap& skin = Skin();
    if (!skin.isNull()) {
        // In a pixmap with pixel ratio 2 the raw size is twice what the window needs, while the
        // mask and the geometry are given in window units.
        const QSize size = skin.deviceIndependentSize().toSize();
        setMask(QRegion(0, 0, size.width(), size.height()));
        // Centres the dialog in the work area: a skin 600 wide in an area 1920 wide starts 660
        // from its left edge.
        setGeometry(m_workArea.left() + (m_workArea.width() - size.width()) / 2,
                    m_workArea.top() + (m_workArea.height() - size.height()) / 2, size.width(),
                    size.height());
    }
    // Cleared after the placing, because moveEvent doesn't start its timer while this is set.
    // Later shows then keep the position the user chose.
    m_bSkinPending = false;
    QGuiApplication::restoreOverrideCursor();
}

QRect CDlgMivoSetting::HomeArea() const {
    // Another screen's work area only when the dialog was taken there.
    const QRect frame = frameGeometry();
    // The centre decides, so a dialog hanging partly over the edge still belongs to its own work
    // area and is pulled back into it.
    if (m_workArea.contains(frame.center()))
        return m_workArea;
    const QRect there = WorkAreaAround(frame);
    return there.isEmpty() || there.intersects(m_workArea) ? m_workArea : there;
}

void CDlgMivoSetting::KeepOnScreen() {
    const QRect area = HomeArea();
    const QRect inside = KeepInside(frameGeometry(), area);
    // Moves only when the position really differs. This also ends the cycle of move, timer and
    // move again, since an unchanged position causes no further move event.
    if (inside.topLeft() != frameGeometry().topLeft())
        move(inside.topLeft());
}

void CDlgMivoSetting::showEvent(QShowEvent* event) {
    // Mask and geometry are set before the base class handles the show.
    if (m_bSkinPending)
        ApplySkin();
    QDialog::showEvent(event);
}

void CDlgMivoSetting::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The skin already has the size shown, so it is drawn before the painter is scaled; drawn
    // after, it would be shrunk a second time.
    const QPixmap& skin = Skin();
    if (skin.isNull())
        p.fillRect(rect(), kPanel);
    else
        p.drawPixmap(0, 0, skin);

    // Everything else is drawn in the skin's own pixels.
    p.scale(m_scale, m_scale);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            PaintOctagon(p, SwatchCentre(i, j), kSwatches[4 * i + j]);

    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Cell n stands for a pen width of 2 * n, so the cells run from 0 to 14. A width of 6
            // marks cell 3, the last of the first row; cell 0 shows a one-pixel line.
            const int n = j + 4 * i;
            const QPoint c = ThicknessCentre(i, j);
            PaintCellSquare(p, c, n == m_pen.width / 2);
            p.setPen(LinePen(Qt::black, 2 * n));
            p.drawLine(c.x() - 15, c.y(), c.x() + 15, c.y());
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Eraser sizes start at 1, and the sample squares are 8, 16 and 24 pixels wide.
        const int s = i + 1;
        const QPoint c = EraserCentre(i);
        PaintCellSquare(p, c, s == m_pen.eraserSize);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(c.x() - 4 * s, c.y() - 4 * s, 8 * s, 8 * s).adjusted(0, 0, -1, -1));
    }

    // The example: wiped with a wide white line, then the pen over it.
    p.setPen(LinePen(Qt::white, 20));
    p.drawLine(365, 179, 365, 459);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the current colour and width, so a press shows its effect at once. The widest cell,
    // 14, stays within the 20 pixels of white beneath it.
    p.setPen(LinePen(QColor::fromRgba(m_pen.color), m_pen.width));
    p.drawLine(365, 179, 365, 459);
}

// ---- mouse and keys -------------------------------------------------------

void CDlgMivoSetting::HitTest(QPoint p) {
    // The cells don't overlap, so a press changes at most one setting. A point at 150, 190 falls
    // in row 0, column 1 and picks index 1, the dark green; a miss leaves everything as it was.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (QRect(89 + 60 * j, 169 + 40 * i, 32, 32).contains(p))
                m_pen.color = kSwatches[4 * i + j];
    // A point at 210, 350 is in row 1, column 2, which makes cell 6 and a pen width of 12.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            if (QRect(87 + 60 * j, 307 + 40 * i, 36, 36).contains(p))
                m_pen.width = 2 * (j + 4 * i);
    for (int i = 0; i < 3; ++i)
        if (QRect(87 + 90 * i, 417, 36, 36).contains(p))
            m_pen.eraserSize = i + 1;
    update(); // cells and example
}

void CDlgMivoSetting::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // What was under the press counts, wherever a drag from it ends.
    HitTest((event->position() / m_scale).toPoint());
    m_bPressed = true;
    m_bDragging = false;
    // Kept in screen coordinates because the window moves under the pointer during a drag, which
    // makes positions inside it useless for measuring the distance.
    m_dragStartGlobal = event->globalPosition().toPoint();
    m_dragStartWindow = pos();
}

void CDlgMivoSetting::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bPressed || !(event->buttons() & Qt::LeftButton)) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // Measured from the press and not from the previous move, so nothing is lost while the dialog
    // is held at the screen's edge: it follows again once the pointer comes back.
    const QPoint moved = event->globalPosition().toPoint() - m_dragStartGlobal;
    if (!m_bDragging) {
        // A tap that wobbles a pixel or two is still a tap.
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        // Stays set until the release, so a drag that returns close to its start still moves the
        // dialog instead of sticking.
        m_bDragging = true;
    }
    // Our own move, not the window system's: openbox's moved the dialog by
    // the press's offset inside it as well, off the bottom of the screen.
    move(KeepInside(QRect(m_dragStartWindow + moved, size()), HomeArea()).topLeft());
}

void CDlgMivoSetting::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_bPressed) {
        m_bPressed = m_bDragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

// Each further move restarts the timer, so KeepOnScreen runs only after the window has been still
// for the whole interval and doesn't fight a drag in progress.
void CDlgMivoSetting::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // A move by the window system (ours are kept inside already) may leave
    // OK and Cancel off the screen: once it has come to rest, put it back.
    if (!m_bSkinPending && !HomeArea().contains(frameGeometry()))
        m_settle.start();
}

void CDlgMivoSetting::keyPressEvent(QKeyEvent* event) {
    // Only OK and Cancel close the dialog.
    const int key = event->key();
    // QDialog would take Escape as a cancel and Enter as a click on the default button, so these
    // keys are stopped before they reach it. Other keys go on to the base class.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        (key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlgMivoSetting::closeEvent(QCloseEvent* event) {
    // Refuses a close request from the window system too, which doesn't pass through the key
    // handler.
    event->ignore();
}

} // namespace pavix::overlay
