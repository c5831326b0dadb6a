#include "medialib/CWaveFile.h"

#include "medialib/DiskFile.h"
#include "medialib/MediaLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void U32(std::uint8_t* b, std::uint32_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
    b[2] = std::uint8_t(v >> 16);
    b[3] = std::uint8_t(v >> 24);
}

WaveFormatBlock BlockOf(const WaveFormatEx& format) {
    // A bare record carries no extra bytes, whatever its cbSize claims.
    WaveFormatEx f = format;
    f.cbSize = 0;
    WaveFormatBlock block(sizeof f);
    std::memcpy(block.data(), &f, sizeof f);
    return block;
}

} // namespace

CWaveFile::CWaveFile(const QString& fileName, const WaveFormatBlock& format)
    : m_strFileName(fileName) {
    Open(format);
}

CWaveFile::CWaveFile(const QString& fileName, const WaveFormatEx& format)
    : m_strFileName(fileName) {
    Open(BlockOf(format));
}

CWaveFile::~CWaveFile() {
    Close();
}

void CWaveFile::Open(const WaveFormatBlock& format) {
    // The record is the 18 fixed bytes plus as many extra bytes as it says.
    if (format.size() < sizeof(WaveFormatEx))
        return;
    const std::size_t extra = FormatHeader(format).cbSize;
    if (format.size() < sizeof(WaveFormatEx) + extra)
        return;
    m_format.assign(format.begin(), format.begin() + long(sizeof(WaveFormatEx) + extra));

    // O_EXCL: never overwrite a file someone else created under this name.
    m_fd = ::open(QFile::encodeName(m_strFileName).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, velora::UserFileMode());
    if (m_fd < 0) {
        m_nError = errno;
        qCWarning(lcRecorder).noquote().nospace()
            << "creating the sound file " << m_strFileName << ": the system refused it ("
            << std::strerror(m_nError) << ")";
        return;
    }
    std::uint8_t size[4];
    U32(size, std::uint32_t(m_format.size()));
    const bool ok = PutChunkHeader("RIFF", m_riff) && Put("WAVE", 4) && Put("fmt ", 4) &&
                    Put(size, 4) && Put(m_format.data(), m_format.size()) &&
                    PutChunkHeader("data", m_data) && UpdateSizes();
    if (!ok) {
        // A header that did not fit is no WAV file: leave nothing behind.
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_strFileName);
        return;
    }
    m_nMode = 2;
}

void CWaveFile::TellWriteFailed(int error) {
    // Once a file: the writes after the first failed one fail the same way.
    m_nError = error;
    qCWarning(lcRecorder).noquote().nospace()
        << "writing the sound file " << m_strFileName << ": the system refused it ("
        << std::strerror(error) << ")";
}

bool CWaveFile::Put(const void* data, std::size_t bytes) {
    int error = 0;
    const std::size_t n = velora::WriteFully(m_fd, data, bytes, &error);
    m_end += off_t(n);
    if (n != bytes && !m_nError)
        TellWriteFailed(error ? error : EIO);
    return n == bytes;
}

bool CWaveFile::PutChunkHeader(const char id[4], Chunk& chunk) {
    if (!Put(id, 4))
        return false;
    chunk.offset = m_end;
    chunk.size = 0;
    const std::uint8_t zero[4] = {};
    return Put(zero, 4);
}

bool CWaveFile::Write(const void* data, std::size_t bytes) {
    if (m_nMode != 2)
        return false;
    if (bytes == 0)
        return true;
    if (m_data.size + std::uint64_t(bytes) > 0xFFFFFFF0u)
        return false; // RIFF sizes are 32-bit
    const off_t before = m_end;
    const bool ok = Put(data, bytes);
    // Only what the file holds is counted, so the header never claims more.
    m_data.size += std::uint32_t(m_end - before);
    // Sizes kept current on disk, so that a recording cut short by a killed
    // process still leaves a WAV file that reads to its last buffer.
    const bool sized = UpdateSizes();
    return ok && sized;
}

bool CWaveFile::UpdateSizes() {
    m_riff.size = std::uint32_t(m_end - m_riff.offset - 4);
    std::uint8_t b[4];
    int error = 0;
    U32(b, m_data.size);
    bool ok = velora::WriteFullyAt(m_fd, b, 4, m_data.offset, &error);
    U32(b, m_riff.size);
    ok = ok && velora::WriteFullyAt(m_fd, b, 4, m_riff.offset, &error);
    if (!ok && !m_nError)
        TellWriteFailed(error ? error : EIO);
    return ok;
}

void CWaveFile::Close() {
    if (m_fd < 0)
        return;
    if (m_nMode == 2) {
        // Chunks are padded to an even length.
        if (m_data.size & 1)
            Put("", 1);
        UpdateSizes();
        if (::fsync(m_fd) != 0 && !m_nError && errno != EINVAL)
            TellWriteFailed(errno);
    }
    m_nMode = 0;
    ::close(m_fd);
    m_fd = -1;
}

std::int64_t CWaveFile::SampleBytesIn(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    auto u32 = [](const QByteArray& b) {
        return std::uint32_t(std::uint8_t(b[0])) | std::uint32_t(std::uint8_t(b[1])) << 8 |
               std::uint32_t(std::uint8_t(b[2])) << 16 | std::uint32_t(std::uint8_t(b[3])) << 24;
    };
    for (;;) {
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8)
            return -1;
        const std::uint32_t size = u32(chunk.mid(4, 4));
        if (chunk.startsWith("data"))
            return std::min<std::int64_t>(size, f.size() - f.pos());
        if (!f.seek(f.pos() + size + (size & 1)))
            return -1;
    }
}
