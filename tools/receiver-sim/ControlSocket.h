#pragma once
// The simulator's control socket: a listener thread and one thread per
// connected client, all owned here. Stop (or the destructor) shuts the
// sockets down, so that blocked accepts, reads and sends return, and joins
// every thread: none of them is left writing into the receiver while the
// process exits.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace sim {

class ControlSocket {
  public:
    // Answers one command line (without its newline).
    using Handler = std::function<std::string(const std::string&)>;
    using Logger = std::function<void(const std::string&)>;

    ControlSocket(Handler handler, Logger log);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Binds an owner-only socket at path (replacing only a stale socket of our
    // own) and serves it; false when the path is taken or cannot be bound.
    bool Start(const std::string& path);
    void Stop();

  private:
    struct Client {
        int fd;
        std::atomic<bool> done{false};
        std::jthread thread;
        explicit Client(int f) : fd(f) {}
    };
    void Accept(std::stop_token stop);
    void Serve(Client& client, std::stop_token stop);
    void ReapLocked();

    Handler m_handler;
    Logger m_log;
    std::string m_path;
    int m_listener = -1;
    std::jthread m_acceptor;
    std::mutex m_mutex;
    std::list<Client> m_clients; // a list: each thread keeps a reference to its entry
};

} // namespace sim
