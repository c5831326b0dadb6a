#include "app/WaitingNote.h"

#include "overlay/CDlgTeach.h"
#include "overlay/CWndMsg.h"

#include <utility>

namespace pavix {

void WaitingNote::Show(overlay::CDlgTeach* dlg, const QString& title, const QString& text) {
    if (!dlg)
        return;
    m_text = text;
    dlg->ShowMessage(title, text, QString(), 0);
}

void WaitingNote::End(overlay::CDlgTeach* dlg) {
    const QString text = std::exchange(m_text, QString());
    overlay::CWndMsg* window = dlg ? dlg->MessageWindow() : nullptr;
    if (!text.isEmpty() && window && window->IsVisible() && window->Text() == text)
        window->OnTimer();
}

} // namespace pavix
