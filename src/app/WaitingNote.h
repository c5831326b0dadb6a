#pragma once
// A note in the overlay's message window that stays while the desktop waits
// for the user's answer to its question, and goes once the wait is over.
#include <QString>

namespace pavix {

namespace overlay {
class CDlgTeach;
}

class WaitingNote {
  public:
    // Shown at the top of the screen without a time-out; nothing when there
    // is no overlay.
    void Show(overlay::CDlgTeach* dlg, const QString& title, const QString& text);
    // Takes the note away, but only while it is still the one shown: a
    // message shown since then stays.
    void End(overlay::CDlgTeach* dlg);
    bool Shown() const { return !m_text.isEmpty(); }

  private:
    QString m_text;
};

} // namespace pavix
