/*
 * Keeps the settings as a plain list of text lines and scans it afresh on each call, so no index
 * has to be kept in step when a line is inserted or removed. A key is looked for between its
 * section's header and the next header, ignoring case. Where a section or key occurs twice, the
 * first one counts for reading, replacing and removing alike. Changes stay in memory until Save.
 */
#include "medialib/SettingsIni.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

bool IsSectionLine(const QString& line) {
    return line.trimmed().startsWith('[');
}

QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    const int end = t.indexOf(']');
    return end < 0 ? t.mid(1) : t.mid(1, end - 1).trimmed();
}

} // namespace

bool CSettingsIni::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Cleared only once the file is open, so a failed Load leaves the earlier lines.
    m_lines.clear();
    QTextStream in(&file);
    while (!in.atEnd())
        m_lines << in.readLine();
    return true;
}

bool CSettingsIni::Save(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const QString& line : m_lines)
        out << line << '\n';
    // The stream buffers its text; without this, commit could replace the file before the last
    // lines reached it.
    out.flush();
    return file.commit();
}

int CSettingsIni::FindSection(const QString& section) const {
    for (int i = 0; i < m_lines.size(); ++i)
        if (IsSectionLine(m_lines[i]) &&
            SectionName(m_lines[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int CSettingsIni::SectionEnd(int sectionLine) const {
    int i = sectionLine + 1;
    while (i < m_lines.size() && !IsSectionLine(m_lines[i]))
        ++i;
    return i;
}

int CSettingsIni::FindKey(int sectionLine, const QString& key) const {
    const int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        const QString& line = m_lines[i];
        const int eq = line.indexOf('=');
        // Skips lines without '=' (-1) or with nothing before it (0).
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> CSettingsIni::Value(const QString& section, const QString& key) const {
    const int s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = FindKey(s, key);
    if (k < 0)
        return std::nullopt;
    const QString& line = m_lines[k];
    // Cut at the first '=', so "a=b=c" gives "b=c".
    return line.mid(line.indexOf('=') + 1).trimmed();
}

void CSettingsIni::SetValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = key + '=' + value;
    int s = FindSection(section);
    if (s < 0) {
        m_lines << '[' + section + ']' << entry;
        return;
    }
    const int k = FindKey(s, key);
    if (k >= 0) {
        m_lines[k] = entry;
        return;
    }
    // After the section's last non-blank line, so a blank separator stays last.
    int at = SectionEnd(s);
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, at drops from 3 to
    // 2.
    while (at > s + 1 && m_lines[at - 1].trimmed().isEmpty())
        --at;
    m_lines.insert(at, entry);
}

void CSettingsIni::RemoveValue(const QString& section, const QString& key) {
    const int s = FindSection(section);
    if (s < 0)
        return;
    if (const int k = FindKey(s, key); k >= 0)
        m_lines.removeAt(k);
}
