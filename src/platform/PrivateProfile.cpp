#include "platform/PrivateProfile.h"

#include <QFile>
#include <QSaveFile>

#include <mutex>
#include <vector>

namespace pavix {
namespace {

// One read-modify-write at a time in this process: the reading thread and
// the UI thread both write config.ini.
std::mutex g_writeMutex;

struct Line {
    qsizetype begin = 0;   // first byte of the line
    qsizetype content = 0; // bytes before the line ending
    qsizetype end = 0;     // one past the line ending
};

std::vector<Line> SplitLines(const QByteArray& text) {
    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype nl = text.indexOf('\n', pos);
        Line line;
        line.begin = pos;
        line.end = nl < 0 ? text.size() : nl + 1;
        qsizetype stop = nl < 0 ? text.size() : nl;
        if (stop > pos && text[stop - 1] == '\r')
            --stop;
        line.content = stop - pos;
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

QByteArray Content(const QByteArray& text, const Line& line) {
    return text.mid(line.begin, line.content);
}

// The section name of a "[name]" line.
std::optional<QString> SectionOf(const QByteArray& content) {
    const QByteArray t = content.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return QString::fromUtf8(t.mid(1, close - 1)).trimmed();
}

struct KeyValue {
    QString key;
    QString value;
};

std::optional<KeyValue> KeyValueOf(const QByteArray& content) {
    const qsizetype eq = content.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    const QByteArray key = content.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('['))
        return std::nullopt;
    return KeyValue{QString::fromUtf8(key), QString::fromUtf8(content.mid(eq + 1).trimmed())};
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray LineEndingOf(const QByteArray& text) {
    const qsizetype nl = text.indexOf('\n');
    return nl > 0 && text[nl - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

} // namespace

std::optional<QString> ReadProfileValue(const QString& path, const QString& section,
                                        const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        const QByteArray content = Content(text, line);
        if (auto name = SectionOf(content)) {
            if (inSection)
                return std::nullopt; // only the first section of that name counts
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = KeyValueOf(content); kv && SameName(kv->key, key))
            return kv->value;
    }
    return std::nullopt;
}

QByteArray ApplyProfileWrite(const QByteArray& text, const QString& section, const QString& key,
                             const QString& value) {
    const QByteArray eol = LineEndingOf(text);
    const QByteArray newLine = key.toUtf8() + '=' + value.toUtf8();
    const std::vector<Line> lines = SplitLines(text);

    bool inSection = false;
    bool sectionFound = false;
    qsizetype insertAt = -1; // after the last non-blank line of the section
    for (const Line& line : lines) {
        const QByteArray content = Content(text, line);
        if (auto name = SectionOf(content)) {
            if (inSection)
                break;
            inSection = SameName(*name, section);
            if (inSection) {
                sectionFound = true;
                insertAt = line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = KeyValueOf(content); kv && SameName(kv->key, key)) {
            QByteArray out = text.left(line.begin);
            out += newLine;
            out += text.mid(line.begin + line.content); // keeps the line's own ending
            return out;
        }
        if (!content.trimmed().isEmpty())
            insertAt = line.end;
    }

    if (sectionFound) {
        QByteArray out = text.left(insertAt);
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += eol;
        out += newLine + eol;
        out += text.mid(insertAt);
        return out;
    }
    QByteArray out = text;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    out += '[' + section.toUtf8() + ']' + eol + newLine + eol;
    return out;
}

bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value) {
    if (path.isEmpty() || section.isEmpty() || key.isEmpty())
        return false;
    std::lock_guard lock(g_writeMutex);
    QByteArray text;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return false; // never replace a file we could not read
        text = old.readAll();
        old.close();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray out = ApplyProfileWrite(text, section, key, value);
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace pavix
