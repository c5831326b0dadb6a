#include "platform/PrivateProfile.h"

#include "platform/MessageBox.h"
#include "platform/PlatformLog.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pavix {
namespace {

// One read-modify-write at a time in this process: the reading thread and
// the UI thread both write config.ini.
std::mutex g_writeMutex;

constexpr char kBom[] = "\xEF\xBB\xBF";
// Counts the mark without the terminating zero of kBom; sizeof kBom would give 4.
constexpr qsizetype kBomSize = 3;

// The offset of the first line: 3 with a mark, else 0. Writers also compare it with the text size
// to see whether anything follows the mark.
qsizetype BomLength(const QByteArray& text) {
    return text.startsWith(kBom) ? kBomSize : 0;
}

// begin and end are offsets into the whole text, while content is a count. For "ab\r\n" at offset
// 10 they are begin 10, content 2, end 14.
struct Line {
    qsizetype begin = 0;   // first byte of the line
    qsizetype content = 0; // bytes before the line ending
    qsizetype end = 0;     // one past the line ending
};

// The lines after the byte-order mark, if there is one.
std::vector<Line> SplitLines(const QByteArray& text) {
    std::vector<Line> lines;
    qsizetype pos = BomLength(text);
    while (pos < text.size()) {
        qsizetype nl = text.indexOf('\n', pos);
        Line line;
        line.begin = pos;
        // A last line without a newline ends at the end of the text. Since end is one past the
        // newline otherwise, consecutive lines meet without gaps and pos moves forward on each
        // pass.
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
    // Blanks outside and inside the brackets are dropped, and text after the first ']' is ignored:
    // " [ User ] x" gives "User". An opening bracket without a closing one is no section line.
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
    // Lets a write keep the line up to here and replace what follows. In "  Size = 10" it is 6,
    // just after the 'e'.
    qsizetype keyEnd = 0; // one past the key's last character in the line
};

// The range from tab to carriage return also takes in newline, vertical tab and form feed, the
// same ASCII blanks that trimmed() strips, so keyEnd agrees with the trimmed key.
bool IsAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Editors and hand-written files quote values; the quotes are not part of them.
QByteArray Unquoted(const QByteArray& value) {
    // A lone quote character stays as it is, because one character cannot be both opening and
    // closing quote. Just one pair is removed, so quotes inside it survive.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

std::optional<KeyValue> KeyValueOf(const QByteArray& content) {
    // The first '=' divides the line, so "a=b=c" has key "a" and value "b=c".
    const qsizetype eq = content.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    const QByteArray key = content.left(eq).trimmed();
    // A comment line containing '=' must not pass for a key, nor must a broken section line such
    // as "[x=1".
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('['))
        return std::nullopt;
    qsizetype keyEnd = eq;
    while (keyEnd > 0 && IsAsciiBlank(content[keyEnd - 1]))
        --keyEnd;
    return KeyValue{QString::fromUtf8(key),
                    QString::fromUtf8(Unquoted(content.mid(eq + 1).trimmed())), keyEnd};
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first newline decides for the lines a write adds. A text without a newline, such as a new
// file, gets "\n".
QByteArray LineEndingOf(const QByteArray& text) {
    const qsizetype nl = text.indexOf('\n');
    return nl > 0 && text[nl - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

// A zero character is rejected together with the two line-break characters.
bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

// Names and values that would read back as something else, or add lines.
QString MalformedWrite(const QString& section, const QString& key, const QString& value) {
    // Each rejected form would break the round trip: a line break would split the entry, a ']'
    // would end the section name early, and a '=' in a key would move part of the key into the
    // value.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return QStringLiteral("a line break in a section, key or value");
    if (section.contains(u']'))
        return QStringLiteral("a ']' in the section name");
    const QString k = key.trimmed();
    if (key.contains(u'=') || k.isEmpty() || k.startsWith(u';') || k.startsWith(u'['))
        return QStringLiteral("a key name the file cannot hold");
    return {};
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns false in every case, so a caller can record the reason and leave in one statement. A
// null status just drops the reason.
bool Fail(ProfileWriteStatus* status, bool refused, const QString& message) {
    if (status) {
        status->refused = refused;
        status->message = message;
    }
    return false;
}

bool ReadAll(int fd, QByteArray& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal may interrupt the call before it has read anything; that is a retry, not an
            // error. On a real failure errno is left for the caller.
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, n);
    }
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done until the whole
        // text is out.
        const ssize_t n =
            ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// The folder of a settings file, and the start of its temporary files' names.
struct TemporaryNames {
    QByteArray dir, prefix;
    explicit TemporaryNames(const QByteArray& path) {
        const qsizetype slash = path.lastIndexOf('/');
        dir = slash < 0 ? QByteArray(".") : path.left(slash);
        prefix = "." + path.mid(slash + 1) + ".tmp";
    }
};

// A new file in the same folder, created with the user's umask applied. Its
// writer holds a lock on it until it is closed, which is how the sweep at
// start tells a live writer's file from one a killed writer left.
int CreateTemporary(const QByteArray& path, QByteArray& tempPath) {
    const TemporaryNames names(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = names.dir + '/' + names.prefix +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB); // new: nobody else can hold it yet
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// What is told once per file, from any thread.
class ToldOnce {
  public:
    // True the first time for path.
    bool First(const QString& path) {
        std::lock_guard lock(m_mutex);
        if (m_told.contains(path))
            return false;
        m_told.insert(path);
        return true;
    }

  private:
    std::mutex m_mutex;
    QSet<QString> m_told;
};

// A settings file that is not a regular file (a FIFO, a device) would block
// the start in open or read forever: it reads as missing, said once.
void NoteNotRegular(const QString& path) {
    static ToldOnce told;
    if (told.First(path))
        qCWarning(lcPavix, "%s is not a regular file: its settings are not read", qPrintable(path));
}

// The whole file, opened without waiting (a FIFO's open would wait for a
// writer); false when it is missing, unreadable or not a regular file.
bool ReadRegularFile(const QString& path, QByteArray& text) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && ReadAll(fd, text);
    ::close(fd);
    if (!regular)
        NoteNotRegular(path);
    return read;
}

} // namespace

std::optional<QString> ReadProfileValue(const QString& path, const QString& section,
                                        const QString& key) {
    QByteArray text;
    if (!ReadRegularFile(path, text))
        return std::nullopt;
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

// Has three outcomes: the key's line is replaced, a line is added to the existing section, or a
// new section goes at the end. It expects names that MalformedWrite has accepted, since it checks
// nothing itself.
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
            // The next section line ends the search, even if it repeats the same name. This
            // matches ReadProfileValue, so a value written here is the one read back.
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
            // The key keeps the spelling (and indent) it has in the file.
            QByteArray out = text.left(line.begin + kv->keyEnd);
            // Blanks around '=' and any quotes around the old value go: "Size = 10\r\n" set to 12
            // becomes "Size=12\r\n".
            out += '=' + value.toUtf8();
            out += text.mid(line.begin + line.content); // keeps the line's own ending
            return out;
        }
        // Blank lines do not move the insertion point, so they stay between sections. Adding y=2
        // to A in "[A]\nx=1\n\n[B]\n" inserts at offset 8, right after "x=1\n" and before the
        // blank line.
        if (!content.trimmed().isEmpty())
            insertAt = line.end;
    }

    if (sectionFound) {
        QByteArray out = text.left(insertAt);
        // The section's last line may also be the file's last and lack a newline; without one here
        // the new entry would be glued to it.
        if (out.size() > BomLength(out) && !out.endsWith('\n'))
            out += eol;
        out += newLine + eol;
        out += text.mid(insertAt);
        return out;
    }
    QByteArray out = text;
    // An empty text, or one with just the mark, gets no line ending first, as that would put a
    // blank line on top.
    if (out.size() > BomLength(out) && !out.endsWith('\n'))
        out += eol;
    out += '[' + section.toUtf8() + ']' + eol + newLine + eol;
    return out;
}

bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value, ProfileWriteStatus* status) {
    return WriteProfileValues(path, {{section, key, value}}, status);
}

namespace {

// A failing settings file fails again with every change: it is told once,
// until a write to it goes through. Refused files are told by the callers.
void NoteWriteResult(const QString& path, bool written, const ProfileWriteStatus& status) {
    static std::mutex mutex;
    static QSet<QString> failing;
    std::lock_guard lock(mutex);
    if (written) {
        failing.remove(path);
        return;
    }
    if (status.refused || failing.contains(path))
        return;
    failing.insert(path);
    qCWarning(lcPlatform, "cannot save settings to %s: %s", qPrintable(path),
              qPrintable(status.message));
}

} // namespace

static bool WriteValues(const QString& path, const std::vector<ProfileEntry>& entries,
                        ProfileWriteStatus* status);

// The local status stands in when the caller passes none, because the log needs the reason and the
// refused flag either way. On success the status is left as it was.
bool WriteProfileValues(const QString& path, const std::vector<ProfileEntry>& entries,
                        ProfileWriteStatus* status) {
    ProfileWriteStatus own;
    ProfileWriteStatus& why = status ? *status : own;
    const bool written = WriteValues(path, entries, &why);
    NoteWriteResult(path, written, why);
    return written;
}

// The write itself; WriteProfileValues adds the log.
static bool WriteValues(const QString& path, const std::vector<ProfileEntry>& entries,
                        ProfileWriteStatus* status) {
    if (path.isEmpty() || entries.empty())
        return Fail(status, false, QStringLiteral("no file, section or key"));
    for (const ProfileEntry& e : entries) {
        if (e.section.isEmpty() || e.key.isEmpty())
            return Fail(status, false, QStringLiteral("no file, section or key"));
        if (const QString why = MalformedWrite(e.section, e.key, e.value); !why.isEmpty())
            return Fail(status, false, why);
    }

    std::lock_guard lock(g_writeMutex);
    const QByteArray native = QFile::encodeName(path);
    QByteArray text;
    struct stat before {};
    const bool exists = ::lstat(native.constData(), &before) == 0;
    if (!exists && errno != ENOENT)
        return Fail(status, false, ErrnoText(errno));
    if (exists) {
        // Replacing a link or someone else's file would rewrite what the
        // user never meant to give us (as root, any file on the machine).
        if (S_ISLNK(before.st_mode))
            return Fail(status, true, QStringLiteral("it is a symbolic link"));
        if (!S_ISREG(before.st_mode))
            return Fail(status, true, QStringLiteral("it is not a regular file"));
        if (before.st_uid != ::geteuid())
            return Fail(status, true, QStringLiteral("it belongs to another user"));
        const int fd =
            ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Fail(status, false, ErrnoText(errno)); // never replace a file we could not read
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                          opened.st_dev == before.st_dev && opened.st_ino == before.st_ino;
        const bool read = same && ReadAll(fd, text);
        const int readError = errno;
        ::close(fd);
        if (!same)
            return Fail(status, false, QStringLiteral("the file changed while it was read"));
        if (!read)
            return Fail(status, false, ErrnoText(readError));
    }

    QByteArray out = text;
    for (const ProfileEntry& e : entries)
        out = ApplyProfileWrite(out, e.section, e.key, e.value);
    QByteArray tempPath;
    const int fd = CreateTemporary(native, tempPath);
    if (fd < 0)
        return Fail(status, false, ErrnoText(errno));
    bool ok = true;
    if (exists) {
        ok = ::fchmod(fd, before.st_mode & 07777) == 0;
        if (ok && ::fchown(fd, static_cast<uid_t>(-1), before.st_gid) != 0) {
            // Not a member of the file's group: the folder's group will do.
        }
    }
    // A full disk shows at write, fsync or close; each is checked.
    ok = ok && WriteAll(fd, out) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tempPath.constData(), native.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tempPath.constData());
        return Fail(status, false, ErrnoText(error));
    }
    return true;
}

int SweepStaleProfileTemporaries(const QString& path, int minAgeSeconds) {
    const TemporaryNames names(QFile::encodeName(path));
    DIR* dir = ::opendir(names.dir.constData());
    if (!dir)
        return 0;
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(names.prefix) || name.size() == names.prefix.size())
            continue;
        const QByteArray tail = name.mid(names.prefix.size());
        if (!std::all_of(tail.begin(), tail.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
            continue; // not a name our writer makes
        const QByteArray full = names.dir + '/' + name;
        const int fd =
            ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        // Ours, whole and old, and no writer holds it: a writer killed mid-write left it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= minAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(full.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    if (removed)
        qCInfo(lcPlatform, "removed %d temporary file(s) of %s left by an interrupted write",
               removed, qPrintable(path));
    return removed;
}

void ReportRefusedProfileWrite(const QString& path, const ProfileWriteStatus& status) {
    static ToldOnce reported;
    if (!reported.First(path))
        return;
    const QString text =
        QStringLiteral("Settings are not saved to %1: %2.").arg(path, status.message);
    qCWarning(lcPavix, "%s", qPrintable(text));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMetaObject::invokeMethod(
            app,
            [text] {
                ShowMessageBox(nullptr, text, LoadString(IDS_APP_TITLE), MB_ICONEXCLAMATION);
            },
            Qt::QueuedConnection);
}

} // namespace pavix
