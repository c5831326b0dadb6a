#pragma once
// What the overlay's message window says about a recording: saved where,
// not saved and why, recorded without sound, recovered at the start.
#include "medialib/velora.h"

#include <QString>
#include <QStringList>

struct RecordingNote {
    QString title;
    QString text;   // the large lines: short enough not to be cut
    QString footer; // where
    int timeoutMs = 0;
};

RecordingNote NoteFor(const VeloraNotice& notice);
// Recordings a crash left, now final files (at least one).
RecordingNote RecoveredNote(const QStringList& files);
// A folder as the user reads it: native separators, the home folder as "~".
QString ReadableFolder(const QString& folder);
