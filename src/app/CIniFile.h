#pragma once
// Typed reads and writes of one INI file. Holds no cache: every call goes to
// the file, so a value written is what the next reader sees.
#include "platform/PrivateProfile.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pavix {

class CIniFile {
  public:
    CIniFile() = default;
    explicit CIniFile(const QString& path) : m_strPath(path) {}
    virtual ~CIniFile() = default;

    void SetPathName(const QString& path) { m_strPath = path; }
    const QString& GetPathName() const { return m_strPath; }

    // The whole value, or defaultValue when the key is missing.
    QString GetString(const QString& section, const QString& key,
                      const QString& defaultValue = {}) const;
    // Bases 2, 8 and 16 as given, any other base as 10.
    std::uint32_t GetUInt(const QString& section, const QString& key, std::uint32_t defaultValue,
                          int base) const;
    int GetInt(const QString& section, const QString& key, int defaultValue) const;
    // "true"/"yes" (any case) or a nonzero number give 1; empty gives the default.
    int GetBool(const QString& section, const QString& key, int defaultValue) const;

    // 1 when written. A file that is a link or not the user's own is never
    // replaced: the write gives 0 and the user is told once per file.
    int WriteString(const QString& section, const QString& key, const QString& value);
    int WriteUInt(const QString& section, const QString& key, std::uint32_t value, int base);
    int WriteBool(const QString& section, const QString& key, int value);

    // Writes collected with Add* go to the file in one replacement by Commit
    // (1 when written, else why says what stopped it), so a record of many
    // keys costs one flush.
    class Batch {
      public:
        explicit Batch(CIniFile& file) : m_file(file) {}
        void AddString(const QString& section, const QString& key, const QString& value);
        void AddUInt(const QString& section, const QString& key, std::uint32_t value, int base);
        int Commit(QString* why = nullptr);

      private:
        CIniFile& m_file;
        std::vector<ProfileEntry> m_entries;
    };

    // The C library's unsigned conversion (leading blanks and a sign accepted,
    // stops at the first non-digit, saturates on overflow), in 32 bits.
    static std::uint32_t ParseUInt(const QString& text, int base);
    // Leading signed decimal number; 0 when the text does not start with one.
    static std::int32_t ParseInt(const QString& text);
    static QString FormatUInt(std::uint32_t value, int base);

  private:
    QString ShortValue(const QString& section, const QString& key) const;

    QString m_strPath;
};

} // namespace pavix
