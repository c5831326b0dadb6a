#pragma once
// A small RIFF WAVE writer: "RIFF" / "WAVE" / "fmt " (18 + extra bytes) /
// "data"; the two sizes are rewritten after every write and on Close.
#include "medialib/WaveFormat.h"

#include <QString>
#include <cstdint>
#include <cstdio>

class CWaveFile {
  public:
    // Creates the file (it must not exist yet) and writes the headers; on
    // failure the file stays closed and every Write fails.
    CWaveFile(const QString& fileName, const WaveFormatBlock& format);
    CWaveFile(const QString& fileName, const WaveFormatEx& format);
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // TRUE when all bytes were written.
    int Write(const void* data, std::size_t bytes);
    void Close();

    bool IsWriting() const { return m_nMode == 2; }
    const QString& FileName() const { return m_strFileName; }

  private:
    struct Chunk {
        long offset = 0; // where the chunk's size field lies
        std::uint32_t size = 0;
    };
    void Open(const WaveFormatBlock& format);
    bool PutChunkHeader(const char id[4], Chunk& chunk);
    bool UpdateSizes();

    WaveFormatBlock m_format;
    QString m_strFileName;
    std::FILE* m_pFile = nullptr;
    int m_nMode = 0; // 0 closed or failed, 2 writing
    Chunk m_riff;    // its size counts "WAVE" and everything after it
    Chunk m_data;
};
