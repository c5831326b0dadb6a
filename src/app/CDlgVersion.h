#pragma once
// The window offered when the receiver is missing at start: a shaped
// picture with OK (go on without the receiver) and Cancel.
#include "app/ShellPictures.h"

#include <QDialog>
#include <QImage>
#include <QRegion>

class QAbstractButton;

namespace pavix {

class CDlgVersion : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;

    // loader replaces the program's pictures (empty: the program's own).
    explicit CDlgVersion(QWidget* parent = nullptr, ShellPictureLoader loader = {});

    // The window's shape: IDB_VERSION without its pure red pixels.
    static QRegion ShapeFromPicture(const QImage& picture);

    QAbstractButton* OkButton() const { return m_pOk; }
    QAbstractButton* CancelButton() const { return m_pCancel; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ShellPictureLoader m_fnLoader;
    QImage m_picture;
    QAbstractButton* m_pOk = nullptr;
    QAbstractButton* m_pCancel = nullptr;
};

} // namespace pavix
