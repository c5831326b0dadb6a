#pragma once
// The session-wide "a broadcaster exists" mark: a write lock on a file
// of this user's runtime folder. The kernel drops it with its holder, so a
// crashed broadcaster never keeps the next one out.
#include <string>

class BroadcasterMark {
  public:
    BroadcasterMark() = default;
    ~BroadcasterMark();
    BroadcasterMark(const BroadcasterMark&) = delete;
    BroadcasterMark& operator=(const BroadcasterMark&) = delete;

    // Nonzero when this object now holds the mark; else LastError says why.
    int Acquire();
    const std::string& LastError() const { return m_strError; }
    void Release();
    int IsHeld() const { return m_nFd >= 0; }

    // Nonzero when some holder, in any process, has the mark.
    static int IsTaken();
    // Empty, with the reason in *error, when the session has no usable folder.
    static std::string Path(std::string* error = nullptr);

  private:
    int m_nFd = -1;
    std::string m_strError;
};
