/*
 * Turns a window placement into one line of profile text and back. ReadWindowPlacement fetches the
 * entry and passes it to the parser, which fills a local copy and assigns it at the end, so a
 * false return leaves the caller's object untouched. The text does not carry minX, minY, maxX and
 * maxY, so parsing sets them to their defaults.
 */
#include "platform/WindowPlacement.h"

#include "platform/Profile.h"

#include <cstdlib>

namespace pavix {
namespace {
bool IsSeparator(char c) {
    return c == ',' || c == '\r' || c == '\n';
}
} // namespace

QString FormatWindowPlacement(const WindowPlacement& p) {
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(p.flags)
        .arg(p.showCmd)
        .arg(p.left)
        .arg(p.top)
        .arg(p.right)
        .arg(p.bottom);
}

bool ParseWindowPlacement(const QString& text, WindowPlacement& placement) {
    if (text.isEmpty())
        return false;
    WindowPlacement p;
    const QByteArray bytes = text.left(198).toLatin1();
    // In the order FormatWindowPlacement writes them.
    int* const ints[] = {&p.left, &p.top, &p.right, &p.bottom};
    int field = 0;
    qsizetype pos = 0;
    while (pos < bytes.size() && field < 6) {
        // Runs of separators make no token, as with strtok.
        while (pos < bytes.size() && IsSeparator(bytes[pos]))
            ++pos;
        if (pos >= bytes.size())
            break;
        qsizetype end = pos;
        while (end < bytes.size() && !IsSeparator(bytes[end]))
            ++end;
        // A token without a leading number counts as 0 and still uses up its field: "1,x,5" gives
        // flags 1, showCmd 0 and left 5.
        const long value = std::strtol(bytes.mid(pos, end - pos).constData(), nullptr, 10);
        if (field == 0)
            p.flags = static_cast<unsigned>(value);
        else if (field == 1)
            p.showCmd = static_cast<unsigned>(value);
        else
            *ints[field - 2] = static_cast<int>(value);
        ++field;
        pos = end;
    }
    placement = p;
    return true;
}

bool ReadWindowPlacement(const QString& entry, WindowPlacement& placement,
                         const QString& defaultText) {
    if (entry.isEmpty())
        return false;
    return ParseWindowPlacement(GetProfileString(QStringLiteral("Program"), entry, defaultText),
                                placement);
}

} // namespace pavix
