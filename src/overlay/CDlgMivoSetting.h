#pragma once
// The parameter dialog: one skinned, borderless window in which the presenter
// sets the pen colour, line width and eraser size, and the magnifier and
// focus lamp settings. It edits a working copy of the overlay's three setting
// records; only OK hands them back.
#include "overlay/OverlaySettings.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <map>

class QComboBox;
class QLineEdit;

namespace pavix {
class CButtonEx;
}

namespace pavix::overlay {

class CDlgTeach;

class CDlgMivoSetting : public QDialog {
    Q_OBJECT
  public:
    // workArea is where the dialog centres itself once its skin is applied;
    // on a work area smaller than the skin the whole dialog is drawn smaller.
    explicit CDlgMivoSetting(const QRect& workArea, QWidget* parent = nullptr);
    ~CDlgMivoSetting() override;

    // The overlay's Parameter setting command. Does nothing while a dialog is
    // open for any overlay; otherwise opens one window-modal over overlay,
    // and when it finishes copies the values back on OK, redraws the
    // overlay's tool and deletes itself.
    static void OpenFor(CDlgTeach* overlay);
    // The dialog OpenFor has open, or null.
    static CDlgMivoSetting* OpenDialog();

    // All thirteen values, in from the overlay (also shown in the controls)
    // and back to it.
    void CopyFrom(CDlgTeach& overlay);
    void CopyTo(CDlgTeach& overlay) const;
    void SetValues(const PenSettings& pen, const MagnifierSettings& magnifier,
                   const FocusLampSettings& lamp);
    const PenSettings& Pen() const { return m_pen; }
    const MagnifierSettings& Magnifier() const { return m_magnifier; }
    const FocusLampSettings& FocusLamp() const { return m_lamp; }

    // The colour, thickness and eraser hit tests of a press at p, in the
    // skin's own pixels (the dialog's unless it is drawn smaller).
    void HitTest(QPoint p);
    // How much smaller than designed the dialog is drawn (1: as designed).
    qreal Scale() const { return m_scale; }
    // OK: reads the edits and lists into the working copy and accepts.
    void OnOK();

    // Decimal integer text; anything that is not one reads as 0.
    static int ReadDecimal(const QString& text);
    static QRgb SwatchColour(int index);

    QWidget* Control(int id) const;
    QLineEdit* Edit(int id) const;
    QComboBox* List(int id) const;
    CButtonEx* Button(int id) const;
    bool SkinPending() const { return m_bSkinPending; }

    // The skin, 650 x 563 (also its name in parameter.qrc).
    static constexpr int IDB_PARAMETER_SKIN = 437;
    static constexpr int kSkinWidth = 650;
    static constexpr int kSkinHeight = 563;
    // Control ids, also each control's object name.
    enum : int {
        IDC_OK = 1,
        IDC_CANCEL = 2,
        IDC_MAG_TYPE = 1038,
        IDC_MAG_SCALE = 1083,
        IDC_MAG_TRANS = 1084,
        IDC_LAMP_HEIGHT = 1087,
        IDC_LAMP_WIDTH = 1088,
        IDC_LAMP_TYPE_LABEL = 1117,
        IDC_PEN_GROUP = 1141,
        IDC_COLOR_GROUP = 1142,
        IDC_THICKNESS_GROUP = 1143,
        IDC_ERASER_GROUP = 1144,
        IDC_EXAMPLE_GROUP = 1145,
        IDC_MAG_GROUP = 1146,
        IDC_MAG_WIDTH_LABEL = 1147,
        IDC_MAG_SCALE_LABEL = 1148,
        IDC_MAG_TRANS_LABEL = 1149,
        IDC_MAG_TYPE_LABEL = 1150,
        IDC_LAMP_GROUP = 1151,
        IDC_LAMP_WIDTH_LABEL = 1152,
        IDC_LAMP_HEIGHT_LABEL = 1153,
        IDC_LAMP_TYPE = 1155,
        IDC_MAG_HEIGHT_LABEL = 1156,
        IDC_MAG_WIDTH = 1157,
        IDC_MAG_HEIGHT = 1158,
    };

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void WidenLists();
    void ShowValues();
    void ApplySkin();
    const QPixmap& Skin();
    QRect Scaled(const QRect& r) const;
    // The work area the dialog must stay on: its own unless dragged to another screen.
    QRect HomeArea() const;
    void KeepOnScreen();

    QRect m_workArea;
    qreal m_scale = 1.0;
    bool m_bSkinPending = true;
    QPixmap m_skin;
    qreal m_skinDpr = 0;
    QSize m_skinSize;

    PenSettings m_pen;
    MagnifierSettings m_magnifier;
    FocusLampSettings m_lamp;

    std::map<int, QWidget*> m_controls;

    // A press becomes a move only once the pointer has gone the drag
    // distance with the button held, so a tap never starts one.
    bool m_bPressed = false;
    bool m_bDragging = false;
    QPoint m_dragStartGlobal;
    QPoint m_dragStartWindow;
    // After a move by the window system (an Alt drag), the dialog is put back on the work area.
    QTimer m_settle;

    bool m_bHoldsOpenFlag = false;
};

} // namespace pavix::overlay
