#pragma once
// Every byte a recording puts on disk goes through here, so that a full disk
// (or any other write error) is seen at the write that hit it, and the files
// we create get the user's normal mode.
#include <QString>

#include <cstdint>
#include <sys/types.h>

struct AVIOContext;

namespace velora {

// Writes all of data at the file's position (short writes and EINTR retried).
// Returns the bytes that reached the file; *error (when given) is 0 or errno.
std::size_t WriteFully(int fd, const void* data, std::size_t bytes, int* error = nullptr);
// Rewrites bytes at an offset (the file position stays); true when all were written.
bool WriteFullyAt(int fd, const void* data, std::size_t bytes, off_t offset, int* error = nullptr);

// 0666 less the process's umask: the mode a file of ours gets on disk.
mode_t UserFileMode();

// An output file for libavformat whose writes go through WriteFully; a failed
// write is kept as the context's error. Null (and *error) on failure. The
// file must exist or is created with the user's mode.
AVIOContext* OpenAvioOutput(const QString& file, int* error);
// Flushes and closes; 0 or the first write error.
int CloseAvioOutput(AVIOContext** context);
// Flushes what is buffered; 0 or the first write error so far.
int FlushAvioOutput(AVIOContext* context);

// Copies a file byte for byte into a new file (which must not exist); the
// copy is removed again when anything fails (errno then in *error when given).
bool CopyNewFile(const QString& from, const QString& to, int* error = nullptr);

// Tests: pretend the disk has this many bytes left for everything written
// through here (writes past it fail with ENOSPC); negative turns it off.
void SetDiskSpaceForTests(std::int64_t bytes);

} // namespace velora
