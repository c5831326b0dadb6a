/*
 * Serves a line-based command protocol on a Unix stream socket that only processes of the same
 * user may use. Start binds the path and launches the acceptor thread, which gives each accepted
 * connection an entry in m_clients and a thread running Serve. Serve cuts the incoming bytes into
 * lines and sends back the handler's answer to each. Handler and logger are called from several
 * threads at once, so both must cope with that. Stop undoes it all, and Start may be called again
 * afterwards.
 */
#include "ControlSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t kMaxLine = 4096;

bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The caller must have checked the length: the copy takes the terminating null too, so the path
// has to be shorter than sun_path.
sockaddr_un Address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A partly sent answer counts as failure and ends the connection. MSG_NOSIGNAL turns a vanished
// peer into an error return instead of a SIGPIPE that would kill the process.
bool SendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

} // namespace

ControlSocket::ControlSocket(Handler handler, Logger log)
    : m_handler(std::move(handler)), m_log(std::move(log)) {}

ControlSocket::~ControlSocket() {
    Stop();
}

bool ControlSocket::Start(const std::string& path) {
    if (m_listener >= 0 || path.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    sockaddr_un addr = Address(path);
    // Replace only a stale socket of our own; never a file of another kind.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
            m_log("socket path taken: " + path);
            return false;
        }
        // A socket file outlives the process that bound it, so only a connection attempt tells a
        // served path from a leftover one.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live) {
            m_log("another simulator serves " + path);
            return false;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The umask keeps group and others out from the moment bind creates the file, before chmod
    // runs. It belongs to the whole process, hence the restore right after.
    mode_t old = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    m_path = path;
    m_listener = fd;
    m_log("socket " + path);
    // The thread starts last because Accept reads m_listener.
    m_acceptor = std::jthread([this](std::stop_token stop) { Accept(stop); });
    return true;
}

// Must not be called from the handler, since it joins the thread the handler runs on. A second
// call returns at once because m_listener is then -1.
void ControlSocket::Stop() {
    if (m_listener < 0)
        return;
    // A shut-down listener makes a blocked accept fail, a shut-down
    // connection makes a blocked read return 0 and a blocked send fail.
    ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor has to end first: once it is joined, nobody can add a client behind the loops
    // below.
    m_acceptor.request_stop();
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::lock_guard lock(m_mutex);
    // Two passes: all clients are told to stop before the first join, so they wind down side by
    // side rather than one after another.
    for (auto& client : m_clients) {
        client.thread.request_stop();
        ::shutdown(client.fd, SHUT_RDWR);
    }
    for (auto& client : m_clients) {
        client.thread.join();
        ::close(client.fd);
    }
    m_clients.clear();
    ::close(m_listener);
    m_listener = -1;
    ::unlink(m_path.c_str());
}

void ControlSocket::Accept(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (stop.stop_requested() || !PeerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        m_log("control client connected");
        std::lock_guard lock(m_mutex);
        ReapLocked();
        // The thread's reference to this entry stays valid while others come and go, because list
        // nodes do not move.
        Client& client = m_clients.emplace_back(fd);
        client.thread = std::jthread([this, &client](std::stop_token s) { Serve(client, s); });
    }
}

// Joins the threads of clients that have left; their descriptors close only
// here, so Stop never shuts down a number that a new connection reuses.
void ControlSocket::ReapLocked() {
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        ::close(it->fd);
        it = m_clients.erase(it);
    }
}

void ControlSocket::Serve(Client& client, std::stop_token stop) {
    std::string buffer;
    char chunk[512];
    bool open = true;
    while (open && !stop.stop_requested()) {
        ssize_t n = ::read(client.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, std::size_t(n));
        std::size_t nl;
        // One read may carry several commands or part of one: after "a\nb\nc", a and b are
        // answered in order and c waits for its newline.
        while (open && (nl = buffer.find('\n')) != std::string::npos) {
            open = SendAll(client.fd, m_handler(buffer.substr(0, nl)) + "\n");
            buffer.erase(0, nl + 1);
        }
        // Complete lines are gone by now, so the limit concerns only an unfinished one: 4096 bytes
        // may wait, 4097 end the connection.
        if (open && buffer.size() > kMaxLine) {
            SendAll(client.fd, "error line too long\n");
            open = false;
        }
    }
    ::shutdown(client.fd, SHUT_RDWR); // the peer sees the end now, not at the next reap
    m_log("control client left");
    // Must stay the last use of client, as ReapLocked may join this thread and erase the entry
    // once it sees the flag.
    client.done = true;
}

} // namespace sim
