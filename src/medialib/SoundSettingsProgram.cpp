/*
 * Finds a program for the sound settings on the search path and starts it detached. Graphical
 * mixers are tried first, then alsamixer inside a terminal; an empty program name means that
 * nothing was found.
 */
#include "medialib/SoundSettingsProgram.h"

#include <QProcess>
#include <QStandardPaths>

SoundSettingsProgram FindSoundSettingsProgram() {
    const struct {
        const char* program;
        QStringList arguments;
    } direct[] = {
        {"pavucontrol", {}},
        {"pavucontrol-qt", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"mate-volume-control", {}},
        {"xfce4-mixer", {}},
    };
    // The order of the table is the order of preference: the first program installed wins.
    for (const auto& d : direct) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(d.program));
        if (!path.isEmpty())
            return {path, d.arguments};
    }
    const QString mixer = QStandardPaths::findExecutable(QStringLiteral("alsamixer"));
    if (mixer.isEmpty())
        return {};
    // alsamixer is a text program and needs a terminal, which gets its full path after -e.
    for (const char* terminal : {"x-terminal-emulator", "xterm", "gnome-terminal", "konsole"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(terminal));
        if (!path.isEmpty())
            return {path, {QStringLiteral("-e"), mixer}};
    }
    return {};
}

bool OpenSoundSettings() {
    const SoundSettingsProgram p = FindSoundSettingsProgram();
    return !p.program.isEmpty() && QProcess::startDetached(p.program, p.arguments);
}
