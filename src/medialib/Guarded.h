#pragma once
// Data and the mutex that guards it, kept together: the data is reached only
// through a lock, so no access can forget to take it.
#include <mutex>
#include <utility>

template <typename T, typename Mutex = std::mutex> class Guarded {
  public:
    // The data for as long as the lock lives.
    class Locked {
      public:
        explicit Locked(Guarded& g) : m_lock(g.m_mutex), m_data(g.m_data) {}
        T& operator*() { return m_data; }
        T* operator->() { return &m_data; }

      private:
        std::unique_lock<Mutex> m_lock;
        T& m_data;
    };

    Guarded() = default;
    template <typename... Args>
    explicit Guarded(Args&&... args) : m_data(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Locked Lock() { return Locked(*this); }
    // Runs f on the data under the lock and returns what it returns.
    template <typename F> decltype(auto) With(F&& f) {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_data);
    }

  private:
    Mutex m_mutex;
    T m_data;
};
