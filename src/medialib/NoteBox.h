#pragma once
// The recorder's message boxes, all titled "Note". Safe from any thread: the
// box is shown on the application's thread, and nobody waits for it.
#include <QString>

enum class NoteStyle { Plain, Information, Exclamation, Stop };

// Returns 1 at once (the box only tells something).
int NoteBox(const QString& text, NoteStyle style = NoteStyle::Plain);

// Tests answer the boxes without a screen: while set, the hook is called
// instead of showing anything (from the caller's thread) and its result returned.
using NoteBoxHook = int (*)(const QString& text, NoteStyle style);
void SetNoteBoxHook(NoteBoxHook hook);
