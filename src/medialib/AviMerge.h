#pragma once
// Merging a recording's temporary AVI (video) and WAV (sound) files into one
// interleaved AVI file, copying both streams as they are.
#include <QString>

#include <functional>

// The inputs of one merge, copied when it is scheduled.
struct MergeJob {
    QString videoFile;
    QString soundFile;
    QString outputFile;
    int framesPerSecond = 200;
    bool interleave = true;
    int interleaveFactor = 100;
    int interleaveUnit = 0; // 0 milliseconds, 1 frames
};

enum MergeResult : int {
    kMergeOk = 0,
    kMergeNoVideo = 1,
    kMergeNoSound = 2,
    kMergeVideoNotVerified = 3,
    kMergeSoundNotVerified = 4,
    kMergeSaveFailed = 5,
    // Merged, but the output name could not be taken (it exists, or the
    // rename failed): the merged file is left under its temporary name.
    kMergeMoveFailed = 6,
};

// Writes a temporary file in the output's folder and renames it to the
// output name, never replacing a file there. say shows a failure message.
// savedAs receives the merged file's name (the temporary one after
// kMergeMoveFailed).
int MergeVideoAndSound(const MergeJob& job, const std::function<void(const char*)>& say,
                       QString* savedAs = nullptr);

// Renames from to to unless to exists; falls back to a copy across file
// systems. True when to now holds the file and from is gone.
bool MoveNoReplace(const QString& from, const QString& to);

// A fresh, empty file "<folder>/<stem>XXXXXX<suffix>"; empty on failure.
QString CreateUniqueFile(const QString& folder, const QString& stem, const QString& suffix);
