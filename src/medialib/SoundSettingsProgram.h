#pragma once
// The desktop's sound settings program, found on PATH.
#include <QString>
#include <QStringList>

struct SoundSettingsProgram {
    QString program; // empty when none is installed
    QStringList arguments;
};

// pavucontrol, then GNOME's and KDE's sound settings, then alsamixer in a
// terminal.
SoundSettingsProgram FindSoundSettingsProgram();
// Starts it detached; false when none is installed or it cannot start.
bool OpenSoundSettings();
