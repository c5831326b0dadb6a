// Recordings a crash left behind: at the next start the temporary pair is
// merged into the final folder under the time it was recorded.
#include "medialib/velora.h"

#include "medialib/AviMerge.h"
#include "medialib/CWaveFile.h"
#include "medialib/FinalName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <vector>

namespace {

// Both files of one recording are written until it ends, so they were last
// changed within moments of each other.
constexpr qint64 kPairWindowMs = 30000;

} // namespace

QStringList CVncCapture::RecoverLeftovers(const QString& tempDir, const QString& finalDir) {
    QStringList made;
    if (tempDir.isEmpty() || finalDir.isEmpty() || !QFileInfo(tempDir).isDir())
        return made;
    QDir temp(tempDir);
    // Outputs of merges and copies that never finished: their inputs are
    // still here, so they are only half of a file.
    for (const QFileInfo& f : temp.entryInfoList({QStringLiteral("~TempOutput*.avi")}, QDir::Files))
        QFile::remove(f.absoluteFilePath());
    for (const QFileInfo& f :
         QDir(finalDir).entryInfoList({QStringLiteral("~copy*.avi")}, QDir::Files))
        QFile::remove(f.absoluteFilePath());

    // Merged recordings whose move into the final folder failed: whole.
    for (const QFileInfo& f : temp.entryInfoList({QStringLiteral("~saved*.avi")}, QDir::Files,
                                                 QDir::Time | QDir::Reversed)) {
        if (f.size() == 0) {
            QFile::remove(f.absoluteFilePath()); // its name claimed, never filled
            continue;
        }
        QDir().mkpath(finalDir);
        const QString finalName = FreeFinalName(finalDir, f.lastModified());
        if (!finalName.isEmpty() && MoveNoReplace(f.absoluteFilePath(), finalName))
            made << finalName;
    }

    std::vector<QFileInfo> videos, sounds;
    for (const QFileInfo& f : temp.entryInfoList({QStringLiteral("~temp*.avi")}, QDir::Files,
                                                 QDir::Time | QDir::Reversed)) {
        if (f.size() == 0)
            QFile::remove(f.absoluteFilePath()); // a name claimed, nothing recorded
        else
            videos.push_back(f);
    }
    for (const QFileInfo& f : temp.entryInfoList({QStringLiteral("~temp*.wav")}, QDir::Files)) {
        if (CWaveFile::SampleBytesIn(f.absoluteFilePath()) <= 0)
            QFile::remove(f.absoluteFilePath());
        else
            sounds.push_back(f);
    }
    if (videos.empty())
        return made;
    QDir().mkpath(finalDir);

    for (const QFileInfo& video : videos) {
        const QDateTime when = video.lastModified();
        // The sound written closest in time to this video, if any.
        int best = -1;
        qint64 bestGap = kPairWindowMs + 1;
        for (int i = 0; i < int(sounds.size()); ++i) {
            const qint64 gap = std::llabs(sounds[std::size_t(i)].lastModified().msecsTo(when));
            if (gap < bestGap) {
                best = i;
                bestGap = gap;
            }
        }
        const QString finalName = FreeFinalName(finalDir, when);
        if (finalName.isEmpty())
            continue;
        if (best < 0) {
            if (MoveNoReplace(video.absoluteFilePath(), finalName))
                made << finalName;
            continue;
        }
        const QString sound = sounds[std::size_t(best)].absoluteFilePath();
        sounds.erase(sounds.begin() + best);
        MergeJob job;
        job.videoFile = video.absoluteFilePath();
        job.soundFile = sound;
        job.outputFile = finalName;
        job.freeName = true;
        job.framesPerSecond = 0; // the rate it was recorded at
        // Nobody is there to read a box yet; a pair that cannot be merged stays.
        if (MergeVideoAndSound(job, {}) == kMergeOk) {
            QFile::remove(job.videoFile);
            QFile::remove(job.soundFile);
            made << finalName;
        }
    }
    return made;
}
