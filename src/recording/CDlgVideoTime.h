#pragma once
// The small always-on-top window that shows how long the recording runs.
#include "platform/TimeCount.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

class CDlgVideoTime : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 110;
    static constexpr int kHeight = 20;

    // Created hidden, centred at the top of the work area; the one-second
    // timer runs for the window's whole life.
    explicit CDlgVideoTime(QWidget* parent = nullptr);

    // Starts the shown time again at 0:00:00 counting up.
    void ResetElapsed();
    const pavix::TimeCount& Elapsed() const { return m_Elapsed; }
    // One second on, as each timer tick does.
    void OnTick();

    // "Video 01:02:05"
    QString Text() const;
    // The window's picture: background gradient and the text.
    QImage Compose() const;
    static QImage MakeBackground();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

  private:
    pavix::TimeCount m_Elapsed;
    QImage m_Background;
    QTimer m_Timer;
    QPoint m_DragOffset;
};
