#include "platform/WindowStacking.h"

#include "platform/SessionKind.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace pavix {
namespace {

Display* X11Display() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Qt writes WM_TRANSIENT_FOR only when it maps a window; one already mapped
// gets it here (the window manager follows the change).
void WriteTransientFor(QWindow* window, QWindow* parent) {
    Display* dpy = X11Display();
    if (!dpy)
        return;
    if (parent)
        XSetTransientForHint(dpy, window->winId(), parent->winId());
    else
        XDeleteProperty(dpy, window->winId(), XA_WM_TRANSIENT_FOR);
    XFlush(dpy);
}

// Watches every window of the program show and hide while the cover is up.
class CWindowStacking : public QObject {
  public:
    CWindowStacking() : QObject(qApp), m_bWayland(IsWaylandSession()) {
        qApp->installEventFilter(this);
    }

    void SetCover(QWidget* cover) {
        if (cover == m_pCover)
            return;
        CoverDown();
        m_pCover = cover;
        if (cover) {
            connect(cover, &QObject::destroyed, this, [this] { CoverDown(); });
            if (cover->isVisible())
                CoverUp();
        }
    }
    bool CoverIsUp() const { return m_bCoverUp; }

    void RaiseAll() {
        if (!m_bCoverUp)
            return;
        // Under Wayland the X stacking is all a raise changes: sway ignores it,
        // mutter follows it, so the cover raised alone would go over our windows.
        for (QWidget* w : ShownWindows()) {
            if (!m_bWayland)
                Lift(w, true);
            w->raise();
        }
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShowToParent: // the cover is mapped by now
            if (object == m_pCover && m_pCover->isWindow())
                CoverUp();
            break;
        case QEvent::Show:
            if (m_bCoverUp && object != m_pCover) {
                auto* w = qobject_cast<QWidget*>(object);
                if (w && Floats(w))
                    Lift(w, false); // before it is mapped
            }
            break;
        case QEvent::Hide:
            if (object == m_pCover)
                CoverDown();
            else if (auto* w = qobject_cast<QWidget*>(object))
                Release(w); // already unmapped
            break;
        case QEvent::Paint:
            // Mapped after the cover has drawn itself, so after it in the
            // compositor's order too.
            if (object == m_pCover && m_bRemapPending) {
                m_bRemapPending = false;
                QTimer::singleShot(0, this, [this] { Remap(); });
            }
            break;
        default:
            break;
        }
        return false;
    }

  private:
    // What a lifted window had of its own, given back when it hides or the cover goes.
    struct Lifted {
        QPointer<QWidget> widget;
        QPointer<QWindow> transientParent;
        Qt::WindowFlags widgetFlags, windowFlags;
        bool bypassed = false;
    };

    // A window of ours that must be above the cover (menus and tips already are).
    bool Floats(const QWidget* w) const {
        if (w == m_pCover || !w->isWindow() || !w->windowHandle() ||
            w->testAttribute(Qt::WA_DontShowOnScreen))
            return false;
        const Qt::WindowType type = w->windowType();
        return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
    }

    // Bottom first: the floating tool windows, then dialogs, modal ones last.
    std::vector<QWidget*> ShownWindows() const {
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && Floats(w))
                out.push_back(w);
        const auto rank = [](const QWidget* w) {
            if (w->windowType() == Qt::Tool)
                return 0;
            return w->isModal() || w->windowModality() != Qt::NonModal ? 2 : 1;
        };
        std::stable_sort(out.begin(), out.end(),
                         [&](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
        return out;
    }

    std::vector<Lifted>::iterator Find(const QWidget* w) {
        return std::find_if(m_lifted.begin(), m_lifted.end(),
                            [w](const Lifted& l) { return l.widget == w; });
    }

    void CoverUp() {
        if (m_bCoverUp)
            return;
        m_bCoverUp = true;
        if (m_bWayland) {
            m_bRemapPending = true;
            return;
        }
        RaiseAll();
    }

    void CoverDown() {
        if (!m_bCoverUp)
            return;
        m_bCoverUp = false;
        m_bRemapPending = false;
        if (m_bWayland)
            return; // a mapped window keeps bypassing the window manager until it hides
        for (const Lifted& l : m_lifted) {
            QWindow* window = l.widget ? l.widget->windowHandle() : nullptr;
            if (!window)
                continue;
            window->setTransientParent(l.transientParent);
            if (window->isVisible())
                WriteTransientFor(window, l.transientParent && l.transientParent->isVisible()
                                              ? l.transientParent.data()
                                              : nullptr);
        }
        m_lifted.clear();
    }

    void Lift(QWidget* w, bool mapped) {
        QWindow* window = w->windowHandle();
        QWindow* cover = m_pCover ? m_pCover->windowHandle() : nullptr;
        if (!window || !cover || Find(w) != m_lifted.end())
            return;
        Lifted entry{w, window->transientParent(), w->windowFlags(), window->flags()};
        if (m_bWayland) {
            // The remap after the cover's first paint handles mapped windows.
            if (mapped || (window->flags() & Qt::X11BypassWindowManagerHint))
                return;
            const Qt::WindowFlags bypass =
                Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
            w->overrideWindowFlags(entry.widgetFlags | bypass);
            window->setFlags(entry.windowFlags | bypass);
            entry.bypassed = true;
        } else {
            // Even a window transient for another of ours above the cover: a
            // window manager that maps the cover anew (openbox) lifts only the
            // cover's own transients over it.
            window->setTransientParent(cover);
            if (mapped)
                WriteTransientFor(window, cover);
        }
        m_lifted.push_back(entry);
    }

    void Release(QWidget* w) {
        const auto it = Find(w);
        if (it == m_lifted.end())
            return;
        const Lifted entry = *it;
        m_lifted.erase(it);
        QWindow* window = w->windowHandle();
        if (!window)
            return;
        if (entry.bypassed) {
            w->overrideWindowFlags(entry.widgetFlags);
            window->setFlags(entry.windowFlags);
        }
        if (!m_bWayland)
            window->setTransientParent(entry.transientParent);
    }

    void Remap() {
        if (!m_bCoverUp)
            return;
        // Raised while unmapped too: mutter stacks a window by its X stacking
        // when it is mapped, sway by the order of mapping.
        for (QWidget* w : ShownWindows()) {
            w->hide();
            w->raise();
            w->show();
        }
    }

    const bool m_bWayland;
    QPointer<QWidget> m_pCover;
    bool m_bCoverUp = false;
    bool m_bRemapPending = false;
    std::vector<Lifted> m_lifted;
};

CWindowStacking* Stacking(bool create) {
    static QPointer<CWindowStacking> stacking;
    if (!stacking && create && qApp)
        stacking = new CWindowStacking;
    return stacking;
}

} // namespace

Qt::WindowFlags FloatingWindowFlags() {
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | AboveAllWindowFlags();
}

void SetCoverWindow(QWidget* cover) {
    if (CWindowStacking* stacking = Stacking(cover != nullptr))
        stacking->SetCover(cover);
}

bool CoverShown() {
    const CWindowStacking* stacking = Stacking(false);
    return stacking && stacking->CoverIsUp();
}

void RaiseOverCover() {
    if (CWindowStacking* stacking = Stacking(false))
        stacking->RaiseAll();
}

} // namespace pavix
