// The recording thread: the compressor check, the frame loop into the
// temporary AVI file (its sound in a WAV beside it) or MP4 file (its sound
// inside), and the completion message.
#include "medialib/velora.h"

#include "medialib/AudioInput.h"
#include "medialib/CAviWriter.h"
#include "medialib/CSoundIn.h"
#include "medialib/CWaveFile.h"
#include "medialib/CaptureSettings.h"
#include "medialib/DiskFile.h"
#include "medialib/EncodePipeline.h"
#include "medialib/FrameMemory.h"
#include "medialib/MediaLog.h"
#include "medialib/MirrorEngine.h"
#include "medialib/RecordTiming.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"
#include "medialib/VideoCompressor.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

enum class Claim { Made, Taken, Refused };

// Claims the name by creating the file, so two recorders never share one.
Claim ClaimFile(const QString& name) {
    const int fd = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY,
                          velora::UserFileMode());
    if (fd >= 0) {
        ::close(fd);
        return Claim::Made;
    }
    if (errno == EEXIST)
        return Claim::Taken;
    qCWarning(lcRecorder).noquote().nospace()
        << "creating the temporary recording " << name << ": the system refused it ("
        << std::strerror(errno) << ")";
    return Claim::Refused;
}

QString AvText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// Pictures waiting for the encoder besides the one it encodes: enough to
// ride out a slow frame, few enough that a recording never lags far behind.
constexpr int kEncodeSlots = 3;

} // namespace

CVncCapture::FrameTake CVncCapture::TakeFrame(CAviWriter& writer, FrameSlot& slot, bool always,
                                              std::uint64_t& generation) {
    using Kind = FrameTake::Kind;
    std::lock_guard frameLock(m_FrameLock);
    m_pDriver->Refresh();
    const std::uint8_t* fb = m_pDriver->FrameBufferAddress();
    if (!fb)
        return {Kind::NoFrame};
    const std::uint64_t now = m_pDriver->Generation();
    if (!always && now == generation)
        return {Kind::Unchanged};
    generation = now;
    const CaptureSettings& s = *m_pSettings; // changed only by this thread now
    const bool inside = s.CaptureLeft >= 0 && s.CaptureTop >= 0 &&
                        s.CaptureLeft + writer.Width() <= m_nMirrorWidth &&
                        s.CaptureTop + writer.Height() <= m_nMirrorHeight;
    int err;
    if (inside && m_Watermark.empty()) {
        // The encoder's converter reads the engine's own rows: no copy.
        const int bpp = m_pDriver->FrameBytesPerPixel();
        const int stride = m_pDriver->FrameStride(m_nMirrorWidth);
        err = writer.FillFromTopDown(slot,
                                     fb + std::size_t(s.CaptureTop) * std::size_t(stride) +
                                         std::size_t(s.CaptureLeft) * std::size_t(bpp),
                                     stride, bpp);
    } else {
        // Pictures that need the frame memory: part of the area off the
        // screen, or a watermark laid over it.
        if (m_FrameMemory.empty() && !AllocBitmapMem(writer.Width(), writer.Height()))
            return {Kind::NoFrame};
        const VeloraBitmapHeader* h = DibHeader(m_FrameMemory);
        std::uint8_t* bits = m_FrameMemory.data() + DibPixelOffset(*h);
        SETPIXELS_NOCONV(bits);
        err = writer.FillFromDib(slot, bits);
    }
    if (err < 0)
        return {Kind::Failed, err};
    return {Kind::Taken};
}

QString CVncCapture::GetTempAviFileName(const QString& suffix) {
    const QString folder = ResolvedTempFolder();
    QString name = folder + QStringLiteral("/~temp") + suffix;
    std::mt19937 random(unsigned(std::random_device{}() ^ unsigned(time(nullptr))));
    for (Claim claimed; (claimed = ClaimFile(name)) != Claim::Made;) {
        std::lock_guard lock(m_Lock);
        if (claimed == Claim::Refused || m_nState.load() != kStateRecording)
            return QString();
        name = folder + QStringLiteral("/~temp%1").arg(random() % 32768) + suffix;
    }
    return name;
}

bool CVncCapture::HasSoundInput() {
    return HasAudioInput();
}

CSoundIn* CVncCapture::CreateSoundRecorder() {
    return new CSoundIn;
}

void CVncCapture::RecordAVIThread(std::stop_token stop) {
    bool mp4;
    {
        std::lock_guard lock(m_Lock);
        mp4 = m_pSettings->FileFormat == RecordingFileFormat::Mp4;
    }
    const QString file = GetTempAviFileName(mp4 ? QStringLiteral(".mp4") : QStringLiteral(".avi"));
    if (file.isEmpty() || !RecordVideo(file, stop)) {
        // The claimed name holds nothing.
        if (!file.isEmpty())
            QFile::remove(file);
        std::lock_guard lock(m_Lock);
        m_nState = kStateIdle;
    }
}

void CVncCapture::CheckCompressor() {
    // Works on a copy, so the lock is not held while frames are taken and
    // encoders tried; only the recording thread changes these fields.
    CaptureSettings s;
    {
        std::lock_guard lock(m_Lock);
        s = *m_pSettings;
    }
    auto store = [&] {
        std::lock_guard lock(m_Lock);
        m_pSettings->CompfccHandler = s.CompfccHandler;
        m_pSettings->CaptureWidth = s.CaptureWidth;
        m_pSettings->CaptureHeight = s.CaptureHeight;
    };
    if (!s.CompfccHandler)
        s.CompfccHandler = kFourCC_MSVC;
    const VeloraBitmapHeader* h = CaptureScreenFrame();
    if (!h) {
        store();
        return;
    }
    // MP4 records H.264 whatever the AVI compressor is; only the size may
    // need to change for it.
    const bool mp4 = s.FileFormat == RecordingFileFormat::Mp4;
    const std::uint32_t code = s.RecordingCompressor();
    const VideoCompressor* compressor =
        IsBannedCompressor(code) ? nullptr : FindVideoCompressor(code);
    if (!compressor && mp4) {
        store();
        return;
    }
    if (!compressor) {
        s.CompfccHandler = kFourCC_MSVC;
        store();
        return;
    }
    if (CompressorAccepts(*compressor, h->biWidth, h->biHeight)) {
        store();
        return;
    }
    bool accepted = false;
    QSize chosen;
    for (const QSize& candidate :
         AlignmentCandidates(s.CaptureWidth, s.CaptureHeight, m_nMirrorWidth, m_nMirrorHeight)) {
        if (!AllocBitmapMem(candidate.width(), candidate.height()))
            break;
        chosen = candidate;
        if (!CaptureScreenFrame() ||
            CompressorAccepts(*compressor, candidate.width(), candidate.height())) {
            accepted = true;
            break;
        }
    }
    if (accepted) {
        s.CaptureWidth = chosen.width();
        s.CaptureHeight = chosen.height();
        store();
    } else {
        if (!mp4)
            s.CompfccHandler = kFourCC_MSVC;
        store();
        AllocBitmapMem(-1, -1);
    }
}

bool CVncCapture::RecordVideo(const QString& file, std::stop_token stop) {
    if (m_nState.load() != kStateRecording || stop.stop_requested())
        return false;
    {
        std::lock_guard lock(m_Lock);
        m_strWavName.clear();
        m_strTempAviName.clear();
        m_bMerged = false;
    }
    CheckCompressor();
    const VeloraBitmapHeader* first = CaptureScreenFrame();
    if (!first) {
        // A stop during the first look also ends here; only a screen that
        // gives no picture is worth a word.
        if (m_nState.load() == kStateRecording)
            qCWarning(lcRecorder).noquote().nospace()
                << "recording into " << file << ": the screen gives no picture to start with";
        QFile::remove(file); // nothing was recorded into it
        return false;
    }
    CaptureSettings s;
    {
        std::lock_guard lock(m_Lock);
        s = *m_pSettings;
        m_strTempAviName = file;
    }
    const bool mp4 = file.endsWith(QLatin1String(".mp4"));
    const VideoCompressor* compressor = FindVideoCompressor(mp4 ? kFourCC_H264 : s.Compressor());
    if (!compressor)
        compressor = FindVideoCompressor(kFourCC_MSVC);
    // The stored encoder state belongs to the chosen compressor.
    static const std::vector<std::uint8_t> noState;
    const std::vector<std::uint8_t>& state =
        compressor->fourcc == s.Compressor() ? s.VideoCompressParams : noState;
    // The computer's sound needs no capture device of the machine's own.
    bool withSound = s.RecordAudio && (s.SoundSource != AudioSource::Microphone || HasSoundInput());

    int result = 0;
    std::int64_t framesWritten = 0;
    CAviWriter writer;
    if (mp4)
        writer.UseMp4(withSound ? &s.RecordingFormat : nullptr);
    result = writer.Open(file, *compressor, s.FramesPerSecond, first->biWidth, first->biHeight,
                         s.CompQuality, s.KeyFramesEvery, state);
    if (result != 0) {
        // Nothing was written: there is no recording to keep.
        QFile::remove(file);
        std::lock_guard lock(m_Lock);
        m_strTempAviName.clear();
    }
    QString unusedWav; // the MP4's sound goes into the file, not into the WAV
    if (result != 0)
        withSound = false;
    if (result == 0 && s.RecordAudio && !withSound && !m_bToldNoSoundDevice.exchange(true))
        TellTarget(*m_pShared,
                   {VeloraNotice::Kind::NoSound, file, QString::fromLatin1(kTextNoSoundDevice)});
    if (withSound) {
        CSoundIn* sound = CreateSoundRecorder();
        sound->SetFolder(ResolvedTempFolder());
        if (mp4)
            sound->SetDataHandler([&writer](const std::uint8_t* data, std::size_t bytes,
                                            CSoundIn&) { writer.WriteSound(data, bytes); });
        sound->SetThreadPriorityTimeCritical();
        sound->SetSource(s.SoundSource);
        sound->HoldUntilPictureStarts();
        {
            std::lock_guard lock(m_Lock);
            delete m_pSoundIn;
            m_pSoundIn = sound;
        }
        if (sound->Start(unsigned(s.AudioDeviceID), &s.RecordingFormat, nullptr)) {
            if (mp4) {
                unusedWav = sound->FileName();
            } else {
                std::lock_guard lock(m_Lock);
                m_strWavName = sound->FileName();
            }
            if (m_nSyncMode == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_nSyncDelay));
        } else {
            // A busy or broken device costs the sound, not the recording (an
            // MP4 keeps its sound track, empty).
            qCWarning(lcRecorder).noquote().nospace()
                << "recording into " << file
                << ": the sound device could not be started; recording without sound";
            DropSound(file, kTextSoundNotStarted);
            withSound = false;
        }
    }

    if (result == 0) {
        CEncodePipeline pipeline(writer, kEncodeSlots);
        result = pipeline.Start();
        // The frames go from the screen to the encoder directly; the frame
        // memory comes back only if a picture needs it.
        {
            std::lock_guard frameLock(m_FrameLock);
            FreeBitmapMem();
        }
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        // The sound file starts with the first frame.
        if (withSound && m_pSoundIn)
            m_pSoundIn->PictureStarts(t0);
        const int timeLapse = std::max(1, s.TimeLapse);
        auto lastSlotAt = t0; // when the last slot was used, written or left empty
        std::int64_t last = 0, lastWritten = 0;
        std::uint64_t lastGeneration = 0;
        bool firstFrame = true;
        framesWritten = 0;
        while (result == 0 && m_nState.load() == kStateRecording && !stop.stop_requested()) {
            if (!firstFrame) {
                // Sleep until the next slot begins (in short naps, so a stop
                // is heard); a still screen then costs one look a slot.
                const auto due = timeLapse > 1000
                                     ? lastSlotAt + std::chrono::milliseconds(timeLapse)
                                     : t0 + std::chrono::milliseconds(timeLapse) * (last + 1);
                const auto now = Clock::now();
                if (due > now) {
                    std::this_thread::sleep_for(
                        std::min<Clock::duration>(due - now, std::chrono::milliseconds(20)));
                    continue;
                }
            }
            const auto elapsed =
                firstFrame ? 0u
                           : std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - t0)
                                               .count());
            if (withSound && m_pSoundIn && !m_pSoundIn->DataReceived() && elapsed >= 3000) {
                // Ending here would only start the same silence again: the
                // recording goes on, told once, without sound.
                qCWarning(lcRecorder).noquote().nospace()
                    << "recording into " << file
                    << ": the sound device gave nothing for 3 s; recording on without sound";
                DropSound(file, kTextSoundSilent);
                withSound = false;
            }
            // The sound file could not be written (a full disk): the
            // recording ends here, as for a failed frame.
            if (withSound && m_pSoundIn && m_pSoundIn->WriteError()) {
                result = AVERROR(m_pSoundIn->WriteError());
                break;
            }
            if (writer.SoundError() != 0) {
                result = writer.SoundError();
                break;
            }
            if (pipeline.Error() != 0)
                break;
            const std::int64_t n = firstFrame ? 0 : FrameIndexFor(elapsed, timeLapse, last);
            if (!firstFrame && n <= last)
                continue;
            // Every slot still waits for the encoder: this one stays empty
            // (an empty chunk), and nothing is read for it.
            FrameSlot* slot = pipeline.Acquire();
            if (!slot) {
                if (firstFrame) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    last = n;
                    lastSlotAt = Clock::now();
                }
                continue;
            }
            // An MP4 holds each picture until the next gives its length, and
            // x264's whole-picture threads hold more, so a still screen is
            // taken again often enough that a killed recording loses at most
            // about a second of picture.
            const bool refresh =
                mp4 && n - lastWritten >= std::max(1, 1000 / timeLapse / writer.PicturesHeld());
            const FrameTake taken = TakeFrame(writer, *slot, firstFrame || refresh, lastGeneration);
            if (taken.kind != FrameTake::Kind::Taken) {
                pipeline.Release(slot);
                if (taken.kind == FrameTake::Kind::Failed) {
                    qCWarning(lcRecorder).noquote().nospace()
                        << "converting a frame of " << file << ": " << AvText(taken.error);
                    result = taken.error;
                    break;
                }
                if (taken.kind == FrameTake::Kind::NoFrame) {
                    qCWarning(lcRecorder).noquote().nospace()
                        << "recording into " << file
                        << ": the screen can no longer be read; the recording ends";
                    break;
                }
                last = n; // nothing changed: the slot stays empty
                lastSlotAt = Clock::now();
                continue;
            }
            pipeline.Submit(slot, n);
            last = lastWritten = n;
            lastSlotAt = Clock::now();
            ++framesWritten;
            firstFrame = false;
        }
        // The muxer writes the empty chunks of a gap only when a picture
        // follows it: a screen that stood still until the stop gets its
        // picture once more at the last slot, so the recording lasts as long
        // as it ran.
        if (result == 0 && framesWritten > 0 && lastWritten < last) {
            FrameSlot* slot = nullptr;
            while (!(slot = pipeline.Acquire()) && pipeline.Error() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (slot) {
                if (TakeFrame(writer, *slot, true, lastGeneration).kind == FrameTake::Kind::Taken) {
                    pipeline.Submit(slot, last);
                    ++framesWritten;
                } else {
                    pipeline.Release(slot);
                }
            }
        }
        const int encoded = pipeline.Finish();
        if (result == 0)
            result = encoded;
    }

    if (m_pSoundIn) {
        if (m_nSyncMode == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nSyncDelay));
        std::lock_guard lock(m_Lock);
        delete m_pSoundIn; // stops the capture and completes the WAV file
        m_pSoundIn = nullptr;
    }
    if (!unusedWav.isEmpty())
        QFile::remove(unusedWav);
    const int closed = writer.Close();
    if (result == 0)
        result = closed;
    {
        std::lock_guard lock(m_Lock);
        // Temporary files that hold nothing are not a recording.
        if (!m_strWavName.isEmpty() && CWaveFile::SampleBytesIn(m_strWavName) <= 0) {
            QFile::remove(m_strWavName);
            m_strWavName.clear();
        }
        if (framesWritten == 0 && !m_strTempAviName.isEmpty()) {
            QFile::remove(m_strTempAviName);
            if (!m_strWavName.isEmpty())
                QFile::remove(m_strWavName);
            m_strTempAviName.clear();
            m_strWavName.clear();
            m_bMerged = true;
        }
        m_nState = kStateIdle;
    }
    PostCompletion(kCaptureEnded, result);
    if (result != 0)
        ShowFailureAfterRecording(result, mp4);
    return true;
}

void CVncCapture::DropSound(const QString& file, const char* why) {
    CSoundIn* sound = nullptr;
    QString wav;
    {
        std::lock_guard lock(m_Lock);
        sound = std::exchange(m_pSoundIn, nullptr);
        wav = std::exchange(m_strWavName, QString());
    }
    delete sound; // stops the device and completes the file
    if (!wav.isEmpty())
        QFile::remove(wav);
    TellTarget(*m_pShared, {VeloraNotice::Kind::NoSound, file, QString::fromLatin1(why)});
}

void CVncCapture::ShowFailureAfterRecording(int result, bool mp4) {
    if (result == AVERROR(ENOSPC) || result == AVERROR(EIO) || result == AVERROR(EDQUOT) ||
        result == AVERROR(EFBIG) || result == AVERROR(EROFS)) {
        // Not the compressor's fault: offering another one would only fail again.
        Notify(QString::fromLatin1(kTextWriteFailed).arg(AvText(result), ResolvedTempFolder()),
               pavix::MB_ICONEXCLAMATION);
        return;
    }
    // MP4 has no other compressor to offer.
    if (mp4) {
        Notify(QString::fromLatin1(kTextErrorCreatingMp4), pavix::MB_ICONEXCLAMATION);
        return;
    }
    std::uint32_t compressor;
    {
        std::lock_guard lock(m_Lock);
        compressor = m_pSettings->Compressor();
    }
    if (compressor == kFourCC_MSVC) {
        Notify(QString::fromLatin1(kTextErrorCreatingAvi), pavix::MB_ICONEXCLAMATION);
        return;
    }
    // The answer may come after this thread, or the recorder, has gone.
    std::shared_ptr<RecorderShared> shared = m_pShared;
    Notify(QString::fromLatin1(kTextUseDefaultCompressor), pavix::MB_YESNO | pavix::MB_ICONQUESTION,
           [shared](int answer) {
               if (answer != pavix::IDYES)
                   return;
               shared->owner.With([](CVncCapture* self) {
                   if (!self)
                       return;
                   {
                       std::lock_guard lock(self->m_Lock);
                       self->m_pSettings->CompfccHandler = kFourCC_MSVC;
                   }
                   self->PostCompletion(kCaptureRestartDefault, 0);
               });
           });
}
