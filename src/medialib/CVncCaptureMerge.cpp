// Turning a stopped recording into its final file: a merge thread when there
// is sound, a move of the video file when there is none.
#include "medialib/velora.h"

#include "medialib/AviMerge.h"
#include "medialib/CaptureSettings.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"
#include "platform/MessageBox.h"

#include <QDateTime>
#include <QFile>

#include <thread>

QString CVncCapture::GetFinalAviFileName() {
    QString folder;
    {
        std::lock_guard lock(m_Lock);
        folder = m_strFinalDir;
    }
    if (folder.isEmpty())
        folder = ResolvedTempFolder();
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return folder + QLatin1Char('/') +
           QString::asprintf("%04d-%02d-%02d_%02d_%02d_%02d.avi", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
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
        {
            std::lock_guard shared(m_pShared->lock);
            ++m_pShared->mergeCount;
        }
        try {
            std::thread(MergeAVIThread, m_pShared, std::move(job)).detach();
        } catch (...) {
            std::lock_guard shared(m_pShared->lock);
            --m_pShared->mergeCount; // stays unmerged; the next stop tries again
            return;
        }
        m_bMerged = 1;
        return;
    }
    // No sound: the video file is the recording. It keeps its temporary name
    // when the final one cannot be taken.
    MoveNoReplace(m_strTempAviName, m_strFinalName);
    m_bMerged = 1;
}

void CVncCapture::MergeAVIThread(std::shared_ptr<RecorderShared> shared, MergeJob job) {
    // Never touches the recorder itself: at exit it may be gone before we end.
    job.track = [shared](const QString& file, bool writing) {
        std::lock_guard lock(shared->lock);
        if (writing)
            shared->partialFiles.insert(file);
        else
            shared->partialFiles.erase(file);
    };
    const int result = MergeVideoAndSound(job, [shared](const char* text) {
        std::lock_guard lock(shared->lock);
        if (shared->notify)
            shared->notify->ShowMessageBox(QString::fromLatin1(text),
                                           QString::fromLatin1(kTextNote),
                                           pavix::MB_ICONEXCLAMATION, {});
    });
    if (result == kMergeOk) {
        QFile::remove(job.videoFile);
        QFile::remove(job.soundFile);
    }
    std::lock_guard lock(shared->lock);
    --shared->mergeCount;
}
