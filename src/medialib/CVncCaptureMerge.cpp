// Turning a stopped recording into its final file: a merge thread when there
// is sound, a move of the video file when there is none.
#include "medialib/velora.h"

#include "medialib/AviMerge.h"
#include "medialib/CaptureSettings.h"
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
        MergeJob job{m_strTempAviName,   m_strWavName,       m_strFinalName,  s.FramesPerSecond,
                     s.InterleaveFrames, s.InterleaveFactor, s.InterleaveUnit};
        ++m_nThreadsRunning;
        try {
            std::thread(MergeAVIThread, this, job).detach();
        } catch (...) {
            --m_nThreadsRunning; // stays unmerged; the next stop tries again
            return;
        }
        m_bMerged = 1;
        ++m_nMergeCount;
        return;
    }
    // No sound: the video file is the recording. It keeps its temporary name
    // when the final one cannot be taken.
    MoveNoReplace(m_strTempAviName, m_strFinalName);
    m_bMerged = 1;
}

void CVncCapture::MergeAVIThread(CVncCapture* self, const MergeJob& job) {
    const int result = MergeVideoAndSound(job, [self](const char* text) {
        self->Notify(QString::fromLatin1(text), pavix::MB_ICONEXCLAMATION);
    });
    if (result == kMergeOk) {
        QFile::remove(job.videoFile);
        QFile::remove(job.soundFile);
    }
    {
        std::lock_guard lock(self->m_Lock);
        --self->m_nMergeCount;
    }
    --self->m_nThreadsRunning;
}
