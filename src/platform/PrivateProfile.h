#pragma once
// INI files with the private-profile rules: section and key names match
// without regard to case, white space around a value is not part of it, and
// a write changes only its key's line, keeping every other byte. Writes go
// to a temporary file in the same folder that is renamed over the old one,
// so a crash never leaves a truncated file.
#include <QString>

#include <optional>

namespace pavix {

// The value of [section] key, or nothing when the file, section or key is missing.
std::optional<QString> ReadProfileValue(const QString& path, const QString& section,
                                        const QString& key);

// Sets [section] key = value, creating the key, the section and the file as
// needed. Returns false when the file could not be replaced; it is then unchanged.
bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value);

// The whole new file text for a write, without touching the disk.
QByteArray ApplyProfileWrite(const QByteArray& text, const QString& section, const QString& key,
                             const QString& value);

} // namespace pavix
