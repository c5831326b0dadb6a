#pragma once
// An INI file read and rewritten line by line: keys we write replace their
// old line or join the end of their section; every other line stays as it was.
#include <QString>
#include <QStringList>
#include <optional>

class CSettingsIni {
  public:
    // Reads the file; false when it does not exist or cannot be read.
    bool Load(const QString& path);
    // Writes all lines back (through a temporary file, replaced at once).
    bool Save(const QString& path) const;

    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    void RemoveValue(const QString& section, const QString& key);

    const QStringList& Lines() const { return m_lines; }

  private:
    // Index of the section's header line, or -1.
    int FindSection(const QString& section) const;
    int FindKey(int sectionLine, const QString& key) const;
    int SectionEnd(int sectionLine) const;

    QStringList m_lines;
};
