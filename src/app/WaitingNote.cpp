#include "app/WaitingNote.h"

#include "overlay/CDlgTeach.h"
#include "overlay/CWndMsg.h"

#include <utility>

namespace pavix {

void WaitingNote::Show(overlay::CDlgTeach* dlg, const QString& title, const QString& text) {
    if (!dlg)
        return;
    overlay::CWndMsg* window = dlg->MessageWindow();
    if (!window)
        return;
    m_text = text;
    // At the top: the desktop's question is a dialog in the middle of the screen.
    window->Show(title, text, QString(), 0, overlay::CWndMsg::Where::Top);
}

void WaitingNote::End(overlay::CDlgTeach* dlg) {
    const QString text = std::exchange(m_text, QString());
    overlay::CWndMsg* window = dlg ? dlg->MessageWindow() : nullptr;
    if (!text.isEmpty() && window && window->IsVisible() && window->Text() == text)
        window->OnTimer();
}

} // namespace pavix
