// Turning a stopped recording into its final file: a merge thread when there
// is sound, a move of the video file when there is none.
#include "medialib/velora.h"

#include "medialib/AviMerge.h"
#include "medialib/CaptureSettings.h"
#include "medialib/FinalName.h"
#include "medialib/MediaLog.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

namespace {

QString NotMovedText(const QString& target, int error) {
    const QString folder = QFileInfo(QFileInfo(target).absolutePath()).fileName();
    return QString::fromLatin1(kTextNotMoved)
        .arg(folder, error == EEXIST ? QString::fromLatin1(kTextNameTaken)
                                     : QString::fromLocal8Bit(std::strerror(error)));
}

// A merged file whose move failed is the whole recording: it waits in the
// temporary folder under a name the next start moves into the final folder
// (RecoverLeftovers). Empty when it cannot be renamed.
QString KeepMerged(const QString& merged) {
    const QString kept = CreateUniqueFile(QFileInfo(merged).absolutePath(),
                                          QStringLiteral("~saved"), QStringLiteral(".avi"));
    if (kept.isEmpty())
        return QString();
    if (std::rename(QFile::encodeName(merged).constData(), QFile::encodeName(kept).constData()) !=
        0) {
        QFile::remove(kept);
        return QString();
    }
    return kept;
}

} // namespace

QString CVncCapture::GetFinalAviFileName() {
    QString folder;
    {
        std::lock_guard lock(m_Lock);
        folder = m_strFinalDir;
    }
    if (folder.isEmpty())
        folder = ResolvedTempFolder();
    // A merge still running may take this name first; it then moves on to
    // the next free second (MergeJob::freeName).
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = FreeFinalName(folder, now);
    return name.isEmpty() ? FinalAviName(folder, now) : name;
}

void CVncCapture::MergeVideoAndAudio(const QString& finalName, int /*unused*/) {
    std::unique_lock lock(m_Lock);
    if (m_bMerged || m_strTempAviName.isEmpty())
        return;
    const bool freeName = finalName.isEmpty();
    m_strFinalName = freeName ? GetFinalAviFileName() : finalName;
    if (!m_strWavName.isEmpty()) {
        const CaptureSettings& s = *m_pSettings;
        MergeJob job;
        job.videoFile = m_strTempAviName;
        job.soundFile = m_strWavName;
        job.outputFile = m_strFinalName;
        job.freeName = freeName;
        job.framesPerSecond = s.FramesPerSecond;
        job.interleave = s.InterleaveFrames;
        job.interleaveFactor = s.InterleaveFactor;
        job.interleaveUnit = s.InterleaveUnit;
        const bool started = m_pThreads->merges.With([&](std::list<MergeThread>& merges) {
            MergeThread& merge = merges.emplace_back();
            merge.output = job.outputFile;
            // All the thread uses is its own: the job and the shared part.
            if (merge.thread.Start([shared = m_pShared, job = std::move(job)](std::stop_token) {
                    MergeAVIThread(shared, job);
                }))
                return true;
            merges.pop_back();
            return false;
        });
        if (started)
            m_bMerged = true; // else it stays unmerged; the next stop tries again
        return;
    }
    // No sound: the video file is the recording. It keeps its temporary name
    // when the final one cannot be taken.
    int error = 0;
    if (MoveToFinalName(m_strTempAviName, m_strFinalName, freeName, {}, &error)) {
        TellTarget(*m_pShared, {VeloraNotice::Kind::Saved, m_strFinalName, {}});
    } else {
        qCWarning(lcRecorder).noquote().nospace()
            << "moving " << m_strTempAviName << " to " << m_strFinalName << ": "
            << (error == EEXIST ? QStringLiteral("the name is taken")
                                : QString::fromLocal8Bit(std::strerror(error)))
            << "; the recording keeps its temporary name";
        TellTarget(*m_pShared, {VeloraNotice::Kind::NotSaved, m_strTempAviName,
                                NotMovedText(m_strFinalName, error)});
    }
    m_bMerged = true;
}

void CVncCapture::MergeAVIThread(std::shared_ptr<RecorderShared> shared, MergeJob job) {
    // Never touches the recorder itself: at exit it may be gone before we end.
    job.track = [shared](const QString& file, bool writing) {
        auto files = shared->partialFiles.Lock();
        if (writing)
            files->insert(file);
        else
            files->erase(file);
    };
    // The merge's own words become the reason told with the outcome.
    QString why;
    QString saved;
    int moveError = 0;
    const MergeResult result = MergeVideoAndSound(
        job, [&why](const char* text) { why = QString::fromLatin1(text); }, &saved, &moveError);
    VeloraNotice notice{VeloraNotice::Kind::NotSaved, job.videoFile, why};
    if (result == kMergeOk) {
        QFile::remove(job.videoFile);
        QFile::remove(job.soundFile);
        notice = {VeloraNotice::Kind::Saved, saved, {}};
    } else if (const QString kept = result == kMergeMoveFailed ? KeepMerged(saved) : QString();
               !kept.isEmpty()) {
        // One copy is enough: the merged one.
        QFile::remove(job.videoFile);
        QFile::remove(job.soundFile);
        qCWarning(lcRecorder).noquote().nospace()
            << "moving the merged recording to " << job.outputFile << ": "
            << NotMovedText(job.outputFile, moveError) << " It stays as " << kept;
        notice = {VeloraNotice::Kind::NotSaved, kept, NotMovedText(job.outputFile, moveError)};
    } else {
        if (result == kMergeMoveFailed)
            notice.why = NotMovedText(job.outputFile, moveError);
        qCWarning(lcRecorder).noquote().nospace()
            << "merging " << job.videoFile << " and " << job.soundFile << " into " << job.outputFile
            << ": failed (" << int(result) << "), the inputs stay where they are";
    }
    TellTarget(*shared, notice);
}
