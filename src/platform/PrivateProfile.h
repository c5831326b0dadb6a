#pragma once
// INI files with the private-profile rules: section and key names match
// without regard to case, white space around a value is not part of it, a
// value in matching quotes reads without them, and a UTF-8 byte-order mark
// at the start is not part of the first line. A write changes only its
// key's line (keeping the key's spelling in the file), and keeps every other
// byte, the mark and the file's line endings. Writes go to a temporary file
// in the same folder that is renamed over the old one, so a crash never
// leaves a truncated file.
#include <QString>

#include <optional>
#include <vector>

namespace pavix {

// The value of [section] key, or nothing when the file, section or key is
// missing. A path that is not a regular file reads as missing, without
// waiting (a FIFO), and is said once.
std::optional<QString> ReadProfileValue(const QString& path, const QString& section,
                                        const QString& key);

// Why a write did not happen. A refused write is one the program will not
// do on principle: the file is a link, not a regular file, or belongs to
// someone else. A name or value that would break the file's lines fails
// without being refused: that is the caller's fault, not the user's.
struct ProfileWriteStatus {
    bool refused = false;
    QString message;
};

// Sets [section] key = value, creating the key, the section and the file as
// needed. Returns false when the file could not be replaced or the write was
// refused; the file is then unchanged and status (if given) says why.
bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value, ProfileWriteStatus* status = nullptr);

// Several writes in order, as one replacement of the file (one flush): the
// same result as writing them one by one, or nothing when any fails.
struct ProfileEntry {
    QString section, key, value;
};
bool WriteProfileValues(const QString& path, const std::vector<ProfileEntry>& entries,
                        ProfileWriteStatus* status = nullptr);

// The whole new file text for a write, without touching the disk.
QByteArray ApplyProfileWrite(const QByteArray& text, const QString& section, const QString& key,
                             const QString& value);

// A killed writer leaves its temporary file beside the settings file.
// Removes those of path that are the user's own, at least minAgeSeconds
// old and not held by a live writer; returns how many went.
int SweepStaleProfileTemporaries(const QString& path, int minAgeSeconds = 60);

// Tells the user once per file that writes to it are refused: on standard
// error always, and in a message box (from the event loop, safe from any
// thread) the first time for that path.
void ReportRefusedProfileWrite(const QString& path, const ProfileWriteStatus& status);

} // namespace pavix
