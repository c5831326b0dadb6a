#pragma once
// A thread its object owns: started with a stop token, asked to stop, and
// joined by the owner, never lost. At exit the owner may wait only so long
// (JoinFor); a thread that has not ended by then is abandoned, and whatever
// it still uses must be its own (held by value or shared pointer).
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>

class OwnedThread {
  public:
    OwnedThread() = default;
    // Joins: a thread never outlives the object that owns it unless abandoned.
    ~OwnedThread() { Join(); }
    OwnedThread(OwnedThread&&) = default;
    OwnedThread& operator=(OwnedThread&&) = delete;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Starts body on a new thread (after joining one that ran before); false
    // when the system refuses a thread.
    bool Start(std::function<void(std::stop_token)> body);
    void RequestStop() { m_thread.request_stop(); }
    bool Running() const { return m_thread.joinable(); }
    // Whether the body has returned (its thread may still be winding up).
    bool Finished() const;
    // Waits for the body to return.
    void Join();
    // Waits at most limit; true when the thread has ended and was joined.
    bool JoinFor(std::chrono::milliseconds limit);
    // Lets a thread that did not end in time go on alone.
    void Abandon();

  private:
    std::jthread m_thread;
    std::shared_future<void> m_done;
};
