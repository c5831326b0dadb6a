#pragma once
// A doorbell of a queue: a FIFO beside the queue file, rung by one side when
// the other sleeps (the listener for messages, a writer for free slots). A
// futex wake-up leaves the woken thread to find a CPU of its own, which on a
// busy machine means waiting behind other work; a pipe write is a
// synchronous wake-up that lets the sleeper take the ringer's CPU as the
// ringer goes to sleep, as a socket's does.
#include <cstdint>
#include <string>

class QueueBell {
  public:
    QueueBell() = default;
    ~QueueBell() { Close(); }
    QueueBell(const QueueBell&) = delete;
    QueueBell& operator=(const QueueBell&) = delete;

    enum Kind { kMessages = 'M', kSlots = 'S' };
    // A bell of the queue file whose inode is given, in the same folder: a
    // queue made again under the same name gets bells of its own.
    static std::string PathFor(const std::string& queuePath, std::uint64_t inode, Kind kind);

    // Server: a fresh FIFO, 0600, whatever lay under the name before. False
    // with the reason in *error.
    bool Make(const std::string& path, std::string* error);
    // Client: only a FIFO of this user closed to everyone else.
    bool Open(const std::string& path, std::string* error);
    // Closes the descriptor; the server also removes the FIFO while it is
    // still the one it made.
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }

    // Never blocks: a full pipe already wakes the sleeper.
    void Ring() const;
    // Sleep until rung, or timeoutMs have passed; both take every pending
    // ring. Only the side that made the bell waits without a timeout: one
    // call, where a timed wait takes two.
    void Wait() const;
    void Wait(int timeoutMs) const;

  private:
    int m_nFd = -1;
    int m_nWaitFd = -1;    // blocking read end, on the side that made the bell
    std::string m_strMade; // the path, when we made it
};
