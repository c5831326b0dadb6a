#include "medialib/CWaveFile.h"

#include <cstring>

namespace {

bool PutU32(std::FILE* f, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                               std::uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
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

    // "x": never overwrite a file someone else created under this name.
    m_pFile = std::fopen(m_strFileName.toLocal8Bit().constData(), "wbx");
    if (!m_pFile)
        return;
    const auto fmtSize = std::uint32_t(m_format.size());
    const bool ok = PutChunkHeader("RIFF", m_riff) && std::fwrite("WAVE", 1, 4, m_pFile) == 4 &&
                    std::fwrite("fmt ", 1, 4, m_pFile) == 4 && PutU32(m_pFile, fmtSize) &&
                    std::fwrite(m_format.data(), 1, fmtSize, m_pFile) == fmtSize &&
                    PutChunkHeader("data", m_data);
    if (!ok) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return;
    }
    m_nMode = 2;
}

bool CWaveFile::PutChunkHeader(const char id[4], Chunk& chunk) {
    if (std::fwrite(id, 1, 4, m_pFile) != 4)
        return false;
    chunk.offset = std::ftell(m_pFile);
    chunk.size = 0;
    return PutU32(m_pFile, 0);
}

int CWaveFile::Write(const void* data, std::size_t bytes) {
    if (m_nMode != 2)
        return 0;
    if (bytes == 0)
        return 1;
    if (m_data.size + std::uint64_t(bytes) > 0xFFFFFFF0u)
        return 0; // RIFF sizes are 32-bit
    const std::size_t written = std::fwrite(data, 1, bytes, m_pFile);
    m_data.size += std::uint32_t(written);
    if (written != bytes)
        return 0;
    // Sizes kept current on disk, so that a recording cut short by a killed
    // process still leaves a WAV file that reads to its last buffer.
    return UpdateSizes() ? 1 : 0;
}

bool CWaveFile::UpdateSizes() {
    const long end = std::ftell(m_pFile);
    if (end < 0)
        return false;
    m_riff.size = std::uint32_t(end - m_riff.offset - 4);
    const bool ok = std::fseek(m_pFile, m_data.offset, SEEK_SET) == 0 &&
                    PutU32(m_pFile, m_data.size) &&
                    std::fseek(m_pFile, m_riff.offset, SEEK_SET) == 0 &&
                    PutU32(m_pFile, m_riff.size) && std::fseek(m_pFile, end, SEEK_SET) == 0;
    return ok && std::fflush(m_pFile) == 0;
}

void CWaveFile::Close() {
    if (m_nMode != 2)
        return;
    m_nMode = 0;
    // Chunks are padded to an even length.
    if (m_data.size & 1)
        std::fputc(0, m_pFile);
    UpdateSizes();
    std::fclose(m_pFile);
    m_pFile = nullptr;
}
