#pragma once
// Tells when a compositing manager comes or goes on the X display (the owner
// of _NET_WM_CM_S<screen> changes), so that a translucent window can fall
// back to a shaped one before its transparent pixels turn black. X11 only:
// elsewhere it never fires.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

namespace pavix {

class CCompositorWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    // changed(running) runs on the UI thread at each change of owner.
    explicit CCompositorWatch(std::function<void(bool running)> changed);
    ~CCompositorWatch() override;
    CCompositorWatch(const CCompositorWatch&) = delete;
    CCompositorWatch& operator=(const CCompositorWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::function<void(bool)> m_changed;
    int m_fixesEvent = -1; // XFixes' first event number; -1: not watching
    unsigned long m_selection = 0;
};

} // namespace pavix
