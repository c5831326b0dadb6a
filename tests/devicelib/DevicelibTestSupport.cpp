/*
 * Gives the device library tests a private runtime directory, two kinds of message receiver and
 * control over child processes. The directory is passed on through the environment, so it has to
 * be set up before a child is started. One receiver handles a message on the sender's thread and
 * records it; the other makes the sender wait until the owning thread pumps its queue. A child's
 * standard output comes back through a pipe and is read line by line, each time with a time limit.
 */
#include "DevicelibTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace devtest {

PrivateSession::PrivateSession() {
    char tmpl[] = "/tmp/devicelib-test-XXXXXX";
    m_dir = mkdtemp(tmpl);
    chmod(m_dir.c_str(), 0700);
    // Keeps whether the variable was set at all, so the destructor can remove it again and doesn't
    // leave an empty value behind.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        m_old = old;
        m_hadOld = true;
    }
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
}

PrivateSession::~PrivateSession() {
    // Whatever the test left: the broadcaster mark, queues of killed peers.
    if (DIR* dir = opendir(m_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string file = entry->d_name;
            if (file != "." && file != "..")
                unlink((m_dir + "/" + file).c_str());
        }
        closedir(dir);
    }
    // rmdir removes only an empty directory, so the files have to be deleted first.
    rmdir(m_dir.c_str());
    if (m_hadOld)
        setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// wParam is the number of bytes and lParam the address of the first one.
std::intptr_t DirectTarget::SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lParam);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The handler is copied under the lock and called without it, so it may call Messages() or
        // SetHandler() on this object without a deadlock.
        handler = m_handler;
    }
    if (handler)
        handler(msg, bytes, static_cast<std::uint32_t>(wParam));
    std::lock_guard<std::mutex> lock(m_lock);
    // The bytes are copied because the caller owns the buffer only for the length of this call.
    // Recording comes after the handler, so a message counted by WaitFor has already been handled.
    m_messages.emplace_back(bytes, bytes + wParam);
    m_cv.notify_all();
    return 0;
}

std::vector<std::vector<std::uint8_t>> DirectTarget::Messages() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

bool DirectTarget::WaitFor(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_messages.size() >= count; });
}

void DirectTarget::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = std::move(handler);
}

OwnerThreadTarget::OwnerThreadTarget() : m_owner(std::this_thread::get_id()) {}

// The queued function refers to this call's local variables, which works because the call returns
// only after that function has run. It must not be called on the owner thread, which would then
// wait for itself.
std::intptr_t OwnerThreadTarget::SendMessage(unsigned, std::uintptr_t, std::intptr_t) {
    std::mutex doneLock;
    std::condition_variable doneCv;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.push_back([&] {
            ++handled;
            std::lock_guard<std::mutex> l(doneLock);
            done = true;
            // Notifying while the lock is held keeps the sender from returning and destroying the
            // condition variable during this call.
            doneCv.notify_all();
        });
    }
    ++sendsWaiting;
    std::unique_lock<std::mutex> l(doneLock);
    doneCv.wait(l, [&] { return done; });
    --sendsWaiting;
    return 0;
}

void OwnerThreadTarget::PumpMessages() {
    if (std::this_thread::get_id() != m_owner)
        return;
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The queue is emptied in one go and run without the lock, so senders can add more
        // meanwhile; those wait for the next pump.
        work.swap(m_pending);
    }
    for (auto& f : work)
        f();
}

Peer::Peer(const std::string& path, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // argv needs writable strings, so path and arguments are copied. The copies must not be
    // resized once their addresses are taken.
    std::string exe = path;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or reading would never see the end of the output
    // after the child exits.
    close(fds[1]);
    m_out = fds[0];
}

Peer::~Peer() {
    if (m_pid > 0) {
        // Killing first keeps the wait from hanging on a child that would run on; the wait then
        // clears its entry from the process table.
        Kill();
        Wait();
    }
    if (m_out >= 0)
        close(m_out);
}

// Returns an empty string on timeout, end of output or a read error, and also for an empty line.
// Text after the newline, or a line not yet finished, stays in the buffer for the next call. The
// limit covers the whole call, however many reads it takes.
std::string Peer::ReadLine(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0)
            return {};
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            return {};
        char buf[256];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0)
            return {};
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

void Peer::Kill() {
    Signal(SIGKILL);
}

void Peer::Signal(int sig) {
    if (m_pid > 0)
        kill(m_pid, sig);
}

int Peer::Wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once the child has been waited for, the system may give its id to another process, so it is
    // forgotten here and a later Kill can't hit a stranger.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Peer::WaitFor(int timeoutMs) {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    // On timeout the process id is kept, so the caller can still signal the child or wait again. A
    // child ended by a signal gives -1, as in Wait.
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs))
        return kStillRunning;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace devtest
