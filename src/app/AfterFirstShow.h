#pragma once
// Work that a window's first appearance does not need waits until the
// window is on screen: the start shows its tool bar first and does the rest
// from the event loop.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;
class QWindow;

namespace pavix {

class AfterFirstShow : public QObject {
    Q_OBJECT
  public:
    explicit AfterFirstShow(QObject* parent = nullptr);

    // The window whose first exposure releases the work. A hidden or absent
    // one releases it at once; so does a window that is not exposed within
    // kLongestWaitMs (a window manager that keeps it off screen).
    void Watch(QWidget* widget);
    // Runs work from the event loop once the watched window has been shown,
    // in the order given; before any Watch, it waits.
    void Run(std::function<void()> work);
    bool Released() const { return m_bReleased; }

    static constexpr int kLongestWaitMs = 2000;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Release();
    void RunQueued();

    bool m_bReleased = false;
    QPointer<QWindow> m_pWindow;
    QTimer m_longestWait;
    std::vector<std::function<void()>> m_queued;
};

} // namespace pavix
