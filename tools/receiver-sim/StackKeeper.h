#pragma once
// Keeps the tablet above pavix's topmost and full-screen windows (the
// calibration dialogs, the overlay) while "Keep on top" is on. A window
// manager stacks such windows in a layer of their own, or above every window
// that merely asks to be kept on top (openbox puts a focused undecorated
// window the size of the screen into its full-screen layer), and there the
// tablet's own hint cannot reach. What every manager keeps above a window is
// that window's transients: so the tablet declares itself transient for the
// topmost of them (WM_TRANSIENT_FOR) and follows the stacking as it changes.
#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

namespace tablet {

// A managed window as the stacking list shows it.
struct ClientWindow {
    unsigned long id = 0;
    std::string instance;    // WM_CLASS instance name
    bool above = false;      // _NET_WM_STATE_ABOVE
    bool fullScreen = false; // _NET_WM_STATE_FULLSCREEN, or undecorated over the whole screen
};

// The window pavix's program name gives its windows.
inline constexpr const char* kPavixInstance = "pavix";

// The window the tablet (self) must stay above: pavix's topmost window that
// is kept on top or full-screen, when that is above the tablet or is the one
// it already stays above (current); else 0. bottomToTop as the stacking list.
unsigned long WindowToStayAbove(const std::vector<ClientWindow>& bottomToTop, unsigned long self,
                                unsigned long current);

class StackKeeper final : public QObject {
  public:
    explicit StackKeeper(QObject* parent = nullptr);
    ~StackKeeper() override;

    // False without an X display.
    bool Open(const QString& displayName = {});
    // The tablet's top-level window (its native id).
    void SetWindow(unsigned long window);
    void SetEnabled(bool on);
    // The window the tablet is transient for now, or 0.
    unsigned long StaysAbove() const { return m_parent; }

  private:
    void Drain();
    void Update();
    std::vector<ClientWindow> Stacking();
    void SetParent(unsigned long parent);

    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    unsigned long m_root = 0;
    unsigned long m_window = 0;
    unsigned long m_parent = 0;
    bool m_enabled = true;
};

} // namespace tablet
