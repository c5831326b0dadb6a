/*
 * Writes, seeks, flushes, closes and copies files through raw descriptors, keeping the first
 * failure so that callers see the cause and not its consequences. libavformat reaches the disk
 * through AvioWrite and AvioSeek, whose opaque pointer is an AvioFile made by OpenAvioOutput and
 * deleted by CloseAvioOutput, so an opened context has to end there. AvioWrite and CopyNewFile
 * share WriteFully, which asks Allowed before each write; the simulated limit is therefore one for
 * the whole process. WriteFullyAt bypasses it.
 */
#include "medialib/DiskFile.h"

#include "medialib/MediaLog.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velora {

namespace {

// Bytes the simulated disk still takes; negative means no limit. Atomic, so that concurrent
// writers can draw on one allowance.
std::atomic<std::int64_t> g_spaceLeft{-1};

// How much of a write the (simulated) disk still takes.
std::size_t Allowed(std::size_t bytes) {
    for (;;) {
        std::int64_t left = g_spaceLeft.load();
        if (left < 0)
            return bytes;
        const auto take = std::int64_t(std::min<std::uint64_t>(std::uint64_t(left), bytes));
        // Takes the bytes only if no other thread changed the count meanwhile; otherwise the loop
        // reads it again. With 100 left, a request for 64 gets 64, the next for 64 gets 36, and a
        // third gets 0, which WriteFully reports as ENOSPC.
        if (g_spaceLeft.compare_exchange_weak(left, left - take))
            return std::size_t(take);
    }
}

struct AvioFile {
    int fd = -1;
    int error = 0; // first failed write (AVERROR)
    QString name;
};

// Once a file: after the first failed write the rest fail the same way.
void TellWriteFailed(AvioFile& f, int error, const char* what) {
    f.error = AVERROR(error);
    qCWarning(lcRecorder).noquote().nospace()
        << what << ' ' << f.name << ": the system refused it (" << std::strerror(error) << ")";
}

int AvioWrite(void* opaque, std::uint8_t* buf, int size) {
    auto* f = static_cast<AvioFile*>(opaque);
    int error = 0;
    if (WriteFully(f->fd, buf, std::size_t(size), &error) != std::size_t(size)) {
        // Only the first failure is logged and stored; later ones return that same code.
        // WriteFully gives a positive errno, which TellWriteFailed turns into the negative AVERROR
        // libavformat expects.
        if (!f->error)
            TellWriteFailed(*f, error ? error : EIO, "writing");
        return f->error;
    }
    return size;
}

std::int64_t AvioSeek(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<AvioFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return fstat(f->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag libavformat may add to whence; lseek does not know it, so it is
    // masked off.
    const off_t at = lseek(f->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

} // namespace

void SetDiskSpaceForTests(std::int64_t bytes) {
    g_spaceLeft = bytes < 0 ? -1 : bytes;
}

std::size_t WriteFully(int fd, const void* data, std::size_t bytes, int* error) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    int err = 0;
    while (done < bytes) {
        const std::size_t allowed = Allowed(bytes - done);
        if (allowed == 0) {
            err = ENOSPC;
            break;
        }
        const ssize_t n = ::write(fd, p + done, allowed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it counts as a full disk; retrying it could
            // loop forever.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    if (error)
        *error = err;
    return done;
}

bool WriteFullyAt(int fd, const void* data, std::size_t bytes, off_t offset, int* error) {
    // Rewrites bytes the file holds already (header fields): no new space.
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(fd, p + done, bytes - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    if (error)
        *error = 0;
    return true;
}

// Reads the mask from the Umask line of /proc/self/status, falling back to 022 when the file or
// line is missing. A mask of 022 gives 0666 & ~022 = 0644.
mode_t UserFileMode() {
    // umask() itself would change the mask for a moment under other threads.
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

AVIOContext* OpenAvioOutput(const QString& file, int* error) {
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, UserFileMode());
    if (fd < 0) {
        *error = AVERROR(errno);
        qCWarning(lcRecorder).noquote().nospace()
            << "creating " << file << ": the system refused it (" << std::strerror(errno) << ")";
        return nullptr;
    }
    constexpr int kBufferSize = 64 * 1024;
    auto* f = new AvioFile{fd, 0, file};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* io =
        buffer ? avio_alloc_context(buffer, kBufferSize, 1, f, nullptr, AvioWrite, AvioSeek)
               : nullptr;
    if (!io) {
        av_free(buffer);
        ::close(fd);
        delete f;
        *error = AVERROR(ENOMEM);
        qCWarning(lcRecorder).noquote().nospace()
            << "writing " << file << ": the system refused memory for its buffer";
        return nullptr;
    }
    io->seekable = AVIO_SEEKABLE_NORMAL;
    *error = 0;
    return io;
}

int FlushAvioOutput(AVIOContext* io) {
    if (!io)
        return 0;
    avio_flush(io);
    // The stored error goes first because it holds the first failed write; the context's own
    // covers failures noted elsewhere.
    const int own = static_cast<AvioFile*>(io->opaque)->error;
    return own ? own : (io->error < 0 ? io->error : 0);
}

int CloseAvioOutput(AVIOContext** context) {
    AVIOContext* io = *context;
    if (!io)
        return 0;
    // Flushing has to come before fsync, which only covers data already handed to the kernel.
    // EINVAL from fsync is let pass: it means the target, a pipe for instance, cannot be synced.
    int err = FlushAvioOutput(io);
    auto* f = static_cast<AvioFile*>(io->opaque);
    // A full disk may only show when the data leaves the cache.
    if (::fsync(f->fd) != 0 && !err && errno != EINVAL) {
        TellWriteFailed(*f, errno, "writing out");
        err = f->error;
    }
    if (::close(f->fd) != 0 && !err) {
        TellWriteFailed(*f, errno, "closing");
        err = f->error;
    }
    delete f;
    // libavformat may have replaced the buffer since opening, so it is freed through the context;
    // avio_context_free leaves it alone.
    av_freep(&io->buffer);
    avio_context_free(context);
    return err;
}

bool CopyNewFile(const QString& from, const QString& to, int* error) {
    int err = 0;
    // Keeps the first error and turns 0 into EIO, so err is nonzero after any failure and decides
    // at the end whether the copy stays.
    auto keep = [&err](int e) {
        if (err == 0)
            err = e ? e : EIO;
    };
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = errno;
        return false;
    }
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL makes an existing target fail with EEXIST, and that path returns before the unlink
    // below, so a file already there is not removed.
    const int out =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, UserFileMode());
    if (out < 0) {
        keep(errno);
        ::close(in);
        if (error)
            *error = err;
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            keep(errno);
        if (n <= 0)
            break;
        int writeError = 0;
        if (WriteFully(out, buffer, std::size_t(n), &writeError) != std::size_t(n)) {
            keep(writeError);
            break;
        }
    }
    if (::fsync(out) != 0)
        keep(errno);
    if (::close(out) != 0)
        keep(errno);
    ::close(in);
    if (err == 0)
        return true;
    ::unlink(target.constData());
    if (error)
        *error = err;
    return false;
}

} // namespace velora
