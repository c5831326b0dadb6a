#include "platform/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace pavix {
namespace {

QString ReadExeDirectory() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString XdgDir(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QDir::homePath() + fallback : value;
}

// Installed as <prefix>/bin/pavix with read-only data in <prefix>/share/pavix.
QString InstalledDataDirectory(const QString& exe) {
    return QDir::cleanPath(exe + QStringLiteral("/../share/pavix"));
}

// Beside the executable when its folder is writable, else per-user folders.
// An installed copy always uses per-user folders, even in a prefix it may
// write to (root, or ~/.local): a system's bin/ is no place for config.ini.
struct Folders {
    QString exe;
    bool installed = false;
    bool portable = false;

    Folders() : exe(ReadExeDirectory()) {
        installed = QFileInfo(InstalledDataDirectory(exe)).isDir();
        portable = !installed && ::access(QFile::encodeName(exe).constData(), W_OK) == 0;
    }
};

const Folders& TheFolders() {
    static const Folders folders;
    return folders;
}

QString Made(const QString& path) {
    QDir().mkpath(path);
    return path;
}

} // namespace

QString ExeDirectory() {
    return TheFolders().exe;
}

QString ConfigDirectory() {
    // An explicit folder wins: tests and side-by-side copies keep their own config.ini.
    const QString forced = qEnvironmentVariable("PAVIX_CONFIG_DIR");
    if (!forced.isEmpty())
        return Made(forced);
    if (TheFolders().portable)
        return TheFolders().exe;
    return Made(XdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/pavix"));
}

QString TempDirectory() {
    if (TheFolders().portable)
        return TheFolders().exe + QStringLiteral("/Temp");
    return XdgDir("XDG_CACHE_HOME", QStringLiteral("/.cache")) + QStringLiteral("/pavix/Temp");
}

QString CapMovieDirectory() {
    if (TheFolders().portable)
        return TheFolders().exe + QStringLiteral("/CapMovie");
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::homePath() + QStringLiteral("/Videos");
    return videos + QStringLiteral("/CapMovie");
}

QString DataDirectory() {
    if (TheFolders().installed)
        return InstalledDataDirectory(TheFolders().exe);
    // A copy from the build tree, or a read-only one, keeps its data beside it.
    return TheFolders().exe;
}

QString ConfigIniPath() {
    return ConfigDirectory() + QStringLiteral("/config.ini");
}

} // namespace pavix
