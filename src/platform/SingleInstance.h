#pragma once
// A named lock held for a process's life: an exclusive flock on a file of
// that name in the user's private runtime folder (RuntimePath). The kernel drops it when the
// process ends, however it ends.
#include <QString>

namespace pavix {

class SingleInstance {
  public:
    explicit SingleInstance(QString name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object now holds the lock; false when another holder
    // has it or the lock file could not be opened safely (LastError says
    // which, in words for the user).
    bool Acquire();
    const QString& LastError() const { return m_strError; }
    // The last Acquire failed only because another process holds the lock.
    bool HeldByAnother() const { return m_bHeldByAnother; }
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // Empty while the user has no private runtime folder.
    const QString& Path() const { return m_path; }

    // True when some process holds the lock "KELO-"+name (a running companion).
    static bool IsHeldElsewhere(const QString& name);

  private:
    QString m_name;
    QString m_strError; // before m_path, which the constructor fills through it
    QString m_path;
    int m_fd = -1;
    bool m_bHeldByAnother = false;
};

// The program's own lock name.
inline QString ProgramLockName() {
    return QStringLiteral("KELO-Pavix");
}

} // namespace pavix
