#pragma once
// The clock's popup menu: plain text items, each carrying its command number.
#include <QMenu>

#include <functional>

namespace pavix::clock {

class CTimerMenu : public QMenu {
    Q_OBJECT
  public:
    explicit CTimerMenu(QWidget* parent = nullptr);
    CTimerMenu(const QString& title, QWidget* parent);

    // A checkable item when checked is given a value other than -1.
    QAction* AddCommand(int command, const QString& text, int checked = -1);
    CTimerMenu* AddSubMenu(const QString& title);
    // The command of an action of this menu or its submenus, 0 for none.
    static int CommandOf(const QAction* action);
    // Shows the menu at a screen point without waiting; chosen gets the
    // command of the item the user picks (nothing when dismissed). The menu
    // deletes itself once closed, so make it with new.
    void Popup(const QPoint& screenPos, std::function<void(int command)> chosen);
    // The item carrying command, searched through the submenus too; null when absent.
    QAction* FindCommand(int command) const;
};

} // namespace pavix::clock
