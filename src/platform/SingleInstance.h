#pragma once
// A named lock held for a process's life: an exclusive flock on a file of
// that name in the user's runtime folder. The kernel drops it when the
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
    // has it or the lock file could not be opened safely.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const QString& Path() const { return m_path; }

    // True when some process holds the lock "KELO-"+name (a running companion).
    static bool IsHeldElsewhere(const QString& name);

  private:
    QString m_path;
    int m_fd = -1;
};

// The program's own lock name.
inline QString ProgramLockName() {
    return QStringLiteral("KELO-Pavix");
}

} // namespace pavix
