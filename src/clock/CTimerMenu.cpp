/*
 * Builds a popup menu whose items hold their command number as action data, so a pick anywhere in
 * the tree of submenus comes back as one integer. AddCommand stores the number and CommandOf reads
 * it back for both Popup and FindCommand. Zero stands for no command, so Popup does not report an
 * item that was given 0.
 */
#include "clock/CTimerMenu.h"

namespace pavix::clock {

CTimerMenu::CTimerMenu(QWidget* parent) : QMenu(parent) {}

CTimerMenu::CTimerMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

QAction* CTimerMenu::AddCommand(int command, const QString& text, int checked) {
    QAction* action = addAction(text);
    action->setData(command);
    if (checked != -1) {
        action->setCheckable(true);
        action->setChecked(checked != 0);
    }
    return action;
}

CTimerMenu* CTimerMenu::AddSubMenu(const QString& title) {
    auto* sub = new CTimerMenu(title, this);
    addMenu(sub);
    return sub;
}

int CTimerMenu::CommandOf(const QAction* action) {
    return action ? action->data().toInt() : 0;
}

void CTimerMenu::Popup(const QPoint& screenPos, std::function<void(int)> chosen) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Items of the submenus reach this menu's signal too.
    connect(this, &QMenu::triggered, this, [chosen = std::move(chosen)](QAction* action) {
        if (const int command = CommandOf(action); command && chosen)
            chosen(command);
    });
    popup(screenPos);
}

QAction* CTimerMenu::FindCommand(int command) const {
    for (QAction* action : actions()) {
        // An entry that opens a submenu is searched through but not returned itself, as it carries
        // no command.
        if (auto* sub = qobject_cast<CTimerMenu*>(action->menu())) {
            if (QAction* found = sub->FindCommand(command))
                return found;
        } else if (!action->isSeparator() && CommandOf(action) == command) {
            return action;
        }
    }
    return nullptr;
}

} // namespace pavix::clock
