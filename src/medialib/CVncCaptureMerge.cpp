// Turning a stopped recording into its final file: a merge thread when there
// is sound, a move of the video file when there is none.
#include "medialib/velora.h"

#include "medialib/AviMerge.h"
#include "medialib/CaptureSettings.h"
#include "medialib/MediaLog.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"
#include "platform/MessageBox.h"

#include <QDateTime>
#include <QFile>

#include <list>

QString CVncCapture::GetFinalAviFileName() {
    QString folder;
    {
        std::lock_guard lock(m_Lock);
        folder = m_strFinalDir;
    }
    if (folder.isEmpty())
        folder = ResolvedTempFolder();
    // The recording's own kind of file; two stops in one second take the
    // next free second rather than losing the final name.
    std::lock_guard lock(m_Lock);
    const QString suffix = m_strTempAviName.endsWith(QLatin1String(".mp4"))
                               ? QStringLiteral(".mp4")
                               : QStringLiteral(".avi");
    const QString name = FreeDatedName(folder, QDateTime::currentDateTime(), suffix);
    return name.isEmpty()
               ? folder + QLatin1Char('/') +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH_mm_ss")) +
                     suffix
               : name;
}

void CVncCapture::MergeVideoAndAudio(const QString& finalName, int /*unused*/) {
    std::unique_lock lock(m_Lock);
    if (m_bMerged || m_strTempAviName.isEmpty())
        return;
    m_strFinalName = finalName.isEmpty() ? GetFinalAviFileName() : finalName;
    if (!m_strWavName.isEmpty()) {
        const CaptureSettings& s = *m_pSettings;
        MergeJob job;
        job.videoFile = m_strTempAviName;
        job.soundFile = m_strWavName;
        job.outputFile = m_strFinalName;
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
    if (!MoveNoReplace(m_strTempAviName, m_strFinalName))
        qCWarning(lcRecorder).noquote().nospace()
            << "moving " << m_strTempAviName << " to " << m_strFinalName
            << ": the name is taken or the system refused it; the recording keeps its "
               "temporary name";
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
    const MergeResult result = MergeVideoAndSound(job, [shared](const char* text) {
        auto notify = shared->notify.Lock();
        if (*notify)
            (*notify)->ShowMessageBox(QString::fromLatin1(text), QString::fromLatin1(kTextNote),
                                      pavix::MB_ICONEXCLAMATION, {});
    });
    if (result == kMergeOk) {
        QFile::remove(job.videoFile);
        QFile::remove(job.soundFile);
    } else {
        qCWarning(lcRecorder).noquote().nospace()
            << "merging " << job.videoFile << " and " << job.soundFile << " into " << job.outputFile
            << ": failed (" << int(result) << "), the inputs stay where they are";
    }
}
