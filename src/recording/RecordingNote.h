#pragma once
// What the overlay's message window says about a recording: saved where,
// not saved and why, recorded without sound, recovered at the start.
#include "medialib/velora.h"

#include <QString>
#include <QStringList>

struct RecordingNote {
    QString title;
    QString text;
    int timeoutMs = 0;
};

RecordingNote NoteFor(const VeloraNotice& notice);
// Recordings a crash left, now final files (at least one).
RecordingNote RecoveredNote(const QStringList& files);
