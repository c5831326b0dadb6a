/*
 * Gives typed access to one INI file, with integers and window rectangles stored as strings
 * through WriteProfileString. Each call asks ProfilePath anew, so a changed test path takes effect
 * at once. Reads fall back to the caller's default, and writes create the folder and report a
 * refused file to the user.
 */
#include "platform/Profile.h"

#include "platform/PrivateProfile.h"
#include "platform/WindowPlacement.h"

#include <QDir>
#include <QStandardPaths>
#include <QWidget>

#include <cstdlib>
#include <mutex>

namespace pavix {
namespace {
// Guards g_testPath, which is set and read under it.
std::mutex g_pathMutex;
QString g_testPath;

QString DefaultProfilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/pavix/Pavix.ini");
}
} // namespace

void SetProfilePathForTesting(const QString& path) {
    std::lock_guard lock(g_pathMutex);
    g_testPath = path;
}

QString ProfilePath() {
    std::lock_guard lock(g_pathMutex);
    return g_testPath.isEmpty() ? DefaultProfilePath() : g_testPath;
}

int GetProfileInt(const QString& section, const QString& entry, int defaultValue) {
    const auto value = ReadProfileValue(ProfilePath(), section, entry);
    // A missing or empty value gives the default, but text without a leading number gives 0:
    // "12px" reads as 12 and "abc" as 0.
    if (!value || value->isEmpty())
        return defaultValue;
    // Leading number, as the classic profile reader takes it.
    return static_cast<int>(std::strtol(value->toLatin1().constData(), nullptr, 10));
}

bool WriteProfileInt(const QString& section, const QString& entry, int value) {
    return WriteProfileString(section, entry, QString::number(value));
}

QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue) {
    return ReadProfileValue(ProfilePath(), section, entry).value_or(defaultValue);
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& value) {
    const QString path = ProfilePath();
    // WriteProfileValue creates the file but not its folder. A failure here shows up when the
    // temporary file cannot be created.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ProfileWriteStatus status;
    if (WriteProfileValue(path, section, entry, value, &status))
        return true;
    if (status.refused)
        ReportRefusedProfileWrite(path, status);
    return false;
}

bool SaveWindowPlacement(QWidget* window, const QString& entry) {
    if (!window || entry.isEmpty())
        return false;
    // A maximized or minimized window saves the geometry it would return to, not its current one.
    const QRect r = window->isMaximized() || window->isMinimized() ? window->normalGeometry()
                                                                   : window->geometry();
    WindowPlacement p;
    p.flags = 0;
    p.showCmd = SW_SHOWNORMAL;
    p.left = r.left();
    p.top = r.top();
    // right and bottom are one past the edge: left 100 and width 640 give 740, where
    // QRect::right() would give 739. Restoring subtracts to get the same width back.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    return WriteProfileString(QStringLiteral("Program"), entry, FormatWindowPlacement(p));
}

bool RestoreWindowPlacement(QWidget* window, const QString& entry) {
    if (!window)
        return false;
    WindowPlacement p;
    if (!ReadWindowPlacement(entry, p))
        return false;
    // The geometry is set before the state, so a maximized or minimized window has a normal size
    // to return to. If no placement can be read, the window is left untouched.
    window->setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    if (p.showCmd == SW_SHOWMAXIMIZED)
        window->setWindowState(Qt::WindowMaximized);
    else if (p.showCmd == SW_SHOWMINIMIZED)
        window->setWindowState(Qt::WindowMinimized);
    return true;
}

} // namespace pavix
