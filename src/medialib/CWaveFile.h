#pragma once
// A small RIFF WAVE writer: "RIFF" / "WAVE" / "fmt " (18 + extra bytes) /
// "data"; the two sizes are rewritten after every write and on Close, and
// always count only the bytes that reached the file.
#include "medialib/WaveFormat.h"

#include <QString>
#include <cstdint>
#include <sys/types.h>

class CWaveFile {
  public:
    // Creates the file (it must not exist yet) and writes the headers; on
    // failure the file stays closed and every Write fails.
    CWaveFile(const QString& fileName, const WaveFormatBlock& format);
    CWaveFile(const QString& fileName, const WaveFormatEx& format);
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // True when all bytes were written.
    bool Write(const void* data, std::size_t bytes);
    void Close();

    bool IsWriting() const { return m_nMode == 2; }
    // Sample bytes a WAV file on disk holds (its "data" chunk as far as the
    // file reaches); -1 when it is no WAV file.
    static std::int64_t SampleBytesIn(const QString& file);
    // errno of the first failed write (ENOSPC on a full disk), 0 for none.
    int LastError() const { return m_nError; }
    const QString& FileName() const { return m_strFileName; }

  private:
    struct Chunk {
        off_t offset = 0; // where the chunk's size field lies
        std::uint32_t size = 0;
    };
    void Open(const WaveFormatBlock& format);
    bool Put(const void* data, std::size_t bytes);
    bool PutChunkHeader(const char id[4], Chunk& chunk);
    bool UpdateSizes();
    void TellWriteFailed(int error);

    WaveFormatBlock m_format;
    QString m_strFileName;
    int m_fd = -1;
    off_t m_end = 0; // bytes in the file
    int m_nMode = 0; // 0 closed or failed, 2 writing
    int m_nError = 0;
    Chunk m_riff; // its size counts "WAVE" and everything after it
    Chunk m_data;
};
