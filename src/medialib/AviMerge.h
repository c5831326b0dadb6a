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
    // The output name was made from the time: when it is taken, the next
    // free second's name is used.
    bool freeName = false;
    // Told about each file the merge writes under a temporary name (true)
    // and when it is no longer there or no longer partial (false).
    std::function<void(const QString& file, bool writing)> track;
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

// Writes a temporary file beside the video file (the temporary folder, so a
// failed merge leaves nothing in the final folder) and moves it to the output
// name, never replacing a file there. say shows a failure message. A frame
// rate of 0 takes the video stream's own.
// savedAs receives the merged file's name (the temporary one after
// kMergeMoveFailed, with errno in *moveError when given).
MergeResult MergeVideoAndSound(const MergeJob& job, const std::function<void(const char*)>& say,
                               QString* savedAs = nullptr, int* moveError = nullptr);

// Renames from to to unless to exists; falls back to a copy across file
// systems (into a temporary name beside to, told to track). True when to now
// holds the file and from is gone; else errno in *error when given.
bool MoveNoReplace(const QString& from, const QString& to,
                   const std::function<void(const QString&, bool)>& track = {},
                   int* error = nullptr);

// A fresh, empty file "<folder>/<stem>XXXXXX<suffix>" with the user's file
// mode; empty on failure.
QString CreateUniqueFile(const QString& folder, const QString& stem, const QString& suffix);
