#pragma once
// "Fixed Region": the capture area's position and size.
#include "medialib/CaptureSettings.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QSpinBox;

// The OK checks on a region against a W x H display: `messages` are shown in
// order (title "Note"); `ok` false keeps the dialog open.
struct RegionCheck {
    bool ok = true;
    int left = 0, top = 0, width = 0, height = 0;
    QStringList messages;
};
RegionCheck CheckRegion(int left, int top, int width, int height, bool fixedCorner, QSize display);

class CDlgFixedRegion : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgFixedRegion(const CaptureSettings& settings, QWidget* parent = nullptr);
    const CaptureSettings& Settings() const { return m_settings; }

    void accept() override;

  private slots:
    void OnFixedCorner(bool on);
    void OnSelect();

  private:
    CaptureSettings m_settings;
    QSpinBox* m_pLeft = nullptr;
    QSpinBox* m_pTop = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pHeight = nullptr;
    QCheckBox* m_pFixed = nullptr;
    QCheckBox* m_pDragPan = nullptr;
};
