/*
 * Joins a video file and a sound file into one AVI without re-encoding. MergeVideoAndSound opens
 * both as Inputs, checks their first streams, and has Save write a temporary file beside the
 * video, which then moves to its final name. Within Save, an Interleaver pulls packets through
 * each Input's Peek and Consume and writes sound and video in alternating groups, or one whole
 * stream after the other. An existing file is not overwritten by MoveNoReplace, and a finished
 * merge that cannot be moved stays under its temporary name.
 */
#include "medialib/AviMerge.h"

#include "medialib/DiskFile.h"
#include "medialib/FinalName.h"
#include "medialib/RecordTiming.h"
#include "medialib/VeloraTexts.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One input file and its next packet.
struct Input {
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    // While this is set, pkt must not be read into again; Consume clears it.
    bool pending = false; // pkt holds a packet not written yet
    bool done = false;
    // Both calls accept null, so an Input whose Open failed half way is released as well.
    ~Input() {
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    }
    // On failure the members stay as they are for the destructor. The stream probe fills in
    // parameters that the file's header may lack.
    bool Open(const QString& file) {
        pkt = av_packet_alloc();
        return pkt &&
               avformat_open_input(&fmt, QFile::encodeName(file).constData(), nullptr, nullptr) ==
                   0 &&
               avformat_find_stream_info(fmt, nullptr) >= 0;
    }
    // The next packet of stream 0, or false at the end.
    bool Peek() {
        // Repeated calls return the same packet until Consume, which lets a writer look at a
        // packet's time and leave it for the next group. Packets of other streams are dropped, and
        // a read error ends the input just as the end of the file does.
        while (!pending && !done) {
            if (av_read_frame(fmt, pkt) < 0) {
                done = true;
                break;
            }
            if (pkt->stream_index == 0)
                pending = true;
            else
                av_packet_unref(pkt);
        }
        return pending;
    }
    // av_write_frame does not take over the packet's reference, so it is released here after each
    // write.
    void Consume() {
        av_packet_unref(pkt);
        pending = false;
    }
};

// Writes both streams into out, the sound in chunks of one interleave group.
class Interleaver {
  public:
    // Both inputs must be open already and outlive this object, which keeps references to them.
    Interleaver(AVFormatContext* out, Input& video, Input& sound)
        : m_out(out), m_video(video), m_sound(sound) {
        const AVCodecParameters* a = sound.fmt->streams[0]->codecpar;
        m_blockAlign = a->block_align;
        m_rate = a->sample_rate;
        // A codec with a fixed number of bits per sample can be cut at any block boundary, so its
        // chunks can match the groups exactly. Other sound can only be copied packet by packet.
        m_pcm = m_blockAlign > 0 && m_rate > 0 &&
                avcodec_get_type(a->codec_id) == AVMEDIA_TYPE_AUDIO &&
                av_get_exact_bits_per_sample(a->codec_id) > 0;
        m_chunk = av_packet_alloc();
    }
    ~Interleaver() { av_packet_free(&m_chunk); }

    // The video up to frame index end (exclusive); every frame when end < 0.
    int WriteVideo(std::int64_t end) {
        // With end 10, a packet for frame 12 stays pending for a later group, and the slots still
        // open before 10 are filled with empty chunks.
        AVStream* in = m_video.fmt->streams[0];
        while (m_video.Peek()) {
            AVPacket* p = m_video.pkt;
            // A packet without pts is placed by its dts; one with neither takes the next free
            // index.
            const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (end >= 0 && ts != AV_NOPTS_VALUE &&
                av_rescale_q(ts, in->time_base, m_videoRate) >= end)
                return PadVideoTo(end);
            if (ts != AV_NOPTS_VALUE) {
                // If index 3 is next and the packet belongs at 6, empty chunks are written for 3,
                // 4 and 5 first.
                const int err = PadVideoTo(av_rescale_q(ts, in->time_base, m_videoRate));
                if (err < 0)
                    return err;
            }
            p->stream_index = 0;
            av_packet_rescale_ts(p, in->time_base, m_out->streams[0]->time_base);
            // The byte position belonged to the source file and means nothing in the new one.
            p->pos = -1;
            const int err = av_write_frame(m_out, p);
            // Consumed before the error check, so the packet is released when the write failed
            // too.
            m_video.Consume();
            if (err < 0)
                return err;
            ++m_nextVideoIndex;
        }
        return 0;
    }

    // Empty chunks for frame slots left out before index, so each group
    // holds its own slots even where the recording skipped some.
    int PadVideoTo(std::int64_t index) {
        // An index already reached writes nothing. In AVI an empty video chunk makes the player
        // keep showing the previous frame, so the timing holds without new picture data.
        while (m_nextVideoIndex < index) {
            int err = av_new_packet(m_chunk, 0);
            if (err < 0)
                return err;
            m_chunk->stream_index = 0;
            // Counted in frames here, then converted to the time base that the muxer chose for the
            // stream.
            m_chunk->pts = m_chunk->dts = m_nextVideoIndex;
            av_packet_rescale_ts(m_chunk, m_videoRate, m_out->streams[0]->time_base);
            err = av_write_frame(m_out, m_chunk);
            av_packet_unref(m_chunk);
            if (err < 0)
                return err;
            ++m_nextVideoIndex;
        }
        return 0;
    }

    // The sound up to the given time in seconds; all of it when seconds < 0.
    int WriteSound(double seconds) {
        return m_pcm ? WritePcmUntil(seconds) : CopySoundUntil(seconds);
    }

    // Must be called before the first write, because frame indexes and times are worked out from
    // this rate.
    void SetVideoRate(int fps) { m_videoRate = AVRational{1, fps}; }
    // Bytes short of one sample frame at the end of the sound (a WAV cut off
    // by a full disk) are no sound: they end the merge, not hold it open.
    bool Done() {
        // The Peek calls may read ahead, but what they find stays pending. The lower limit of 1
        // covers sound with no block size, where an empty buffer has to count as finished.
        return !m_video.Peek() && !m_sound.Peek() &&
               m_pendingPcm.size() < std::size_t(std::max(m_blockAlign, 1));
    }

  private:
    int CopySoundUntil(double seconds) {
        AVStream* in = m_sound.fmt->streams[0];
        while (m_sound.Peek()) {
            AVPacket* p = m_sound.pkt;
            // A packet is not split: it goes whole into the group in which it starts, and one
            // without pts goes out at once.
            if (seconds >= 0 && p->pts != AV_NOPTS_VALUE &&
                double(p->pts) * av_q2d(in->time_base) >= seconds)
                return 0;
            p->stream_index = 1;
            av_packet_rescale_ts(p, in->time_base, m_out->streams[1]->time_base);
            p->pos = -1;
            const int err = av_write_frame(m_out, p);
            m_sound.Consume();
            if (err < 0)
                return err;
        }
        return 0;
    }

    // One chunk holding exactly the samples up to that time.
    int WritePcmUntil(double seconds) {
        // Counted from the start of the sound, not per group, so rounding does not add up. At
        // 11025 Hz with groups of half a second, the first ends at sample 5512 and the second at
        // 11025, giving chunks of 5512 and 5513 samples.
        const std::int64_t wanted = seconds < 0 ? -1 : std::int64_t(seconds * m_rate);
        std::size_t bytes = 0;
        if (wanted < 0 || wanted > m_samplesWritten) {
            const std::int64_t need =
                wanted < 0 ? INT64_MAX : (wanted - m_samplesWritten) * m_blockAlign;
            // Input packets rarely end where a group does, so they are collected until enough
            // bytes are there or the sound ends.
            while (std::int64_t(m_pendingPcm.size()) < need && m_sound.Peek()) {
                m_pendingPcm.insert(m_pendingPcm.end(), m_sound.pkt->data,
                                    m_sound.pkt->data + m_sound.pkt->size);
                m_sound.Consume();
            }
            bytes = std::size_t(std::min<std::int64_t>(need, std::int64_t(m_pendingPcm.size())));
            // Only whole sample frames are written; a remainder stays in the buffer.
            bytes -= bytes % std::size_t(m_blockAlign);
        }
        if (bytes == 0)
            return 0;
        int err = av_new_packet(m_chunk, int(bytes));
        if (err < 0)
            return err;
        std::copy(m_pendingPcm.begin(), m_pendingPcm.begin() + std::ptrdiff_t(bytes),
                  m_chunk->data);
        // What is left moves to the front and opens the next group's chunk.
        m_pendingPcm.erase(m_pendingPcm.begin(), m_pendingPcm.begin() + std::ptrdiff_t(bytes));
        const std::int64_t samples = std::int64_t(bytes) / m_blockAlign;
        m_chunk->stream_index = 1;
        // The timestamp is the number of samples before this chunk, which is also what the next
        // call measures its need against.
        m_chunk->pts = m_chunk->dts = m_samplesWritten;
        m_chunk->duration = samples;
        m_chunk->flags |= AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(m_chunk, AVRational{1, m_rate}, m_out->streams[1]->time_base);
        m_samplesWritten += samples;
        err = av_write_frame(m_out, m_chunk);
        av_packet_unref(m_chunk);
        return err;
    }

    AVFormatContext* m_out;
    Input& m_video;
    Input& m_sound;
    AVRational m_videoRate{1, 200};
    AVPacket* m_chunk = nullptr;
    bool m_pcm = false;
    int m_blockAlign = 0;
    int m_rate = 0;
    std::int64_t m_samplesWritten = 0;
    // Frame slots written so far, real and empty ones alike.
    std::int64_t m_nextVideoIndex = 0;
    // Sound taken from the input but not yet written.
    std::vector<std::uint8_t> m_pendingPcm;
};

// 0 or the first failing call's AVERROR, as the writers below it.
int Save(const MergeJob& job, Input& video, Input& sound, const QString& target) {
    // Each step runs only while err is not negative, so the first failure skips the rest and
    // control still reaches the close and free calls at the end.
    AVFormatContext* out = nullptr;
    const QByteArray path = QFile::encodeName(target);
    int err = avformat_alloc_output_context2(&out, nullptr, "avi", path.constData());
    if (err < 0)
        return err;
    AVStream* vs = avformat_new_stream(out, nullptr);
    AVStream* as = avformat_new_stream(out, nullptr);
    if (!vs || !as)
        err = AVERROR(ENOMEM);
    if (err >= 0)
        err = avcodec_parameters_copy(vs->codecpar, video.fmt->streams[0]->codecpar);
    if (err >= 0)
        err = avcodec_parameters_copy(as->codecpar, sound.fmt->streams[0]->codecpar);
    if (err >= 0) {
        // Only a wish: writing the header may change a stream's time base, which is why the
        // writers convert to the stream's own value for each packet.
        vs->time_base = video.fmt->streams[0]->time_base;
        vs->avg_frame_rate = video.fmt->streams[0]->avg_frame_rate;
        as->time_base =
            AVRational{1, as->codecpar->sample_rate > 0 ? as->codecpar->sample_rate : 1};
        out->pb = velora::OpenAvioOutput(target, &err);
    }
    if (err >= 0)
        err = avformat_write_header(out, nullptr);
    if (err >= 0) {
        Interleaver mux(out, video, sound);
        const AVRational own = video.fmt->streams[0]->time_base;
        int fps = job.framesPerSecond;
        // Without a rate in the job, a time base of 1/15 gives 15 frames per second; one such as
        // 1001/30000 is no whole rate and falls back to 1.
        if (fps <= 0)
            fps = own.num == 1 && own.den > 0 ? own.den : 1;
        mux.SetVideoRate(fps);
        if (job.interleave) {
            const int every = InterleaveEvery(fps, job.interleaveFactor, job.interleaveUnit);
            for (std::int64_t group = 1; err >= 0 && !mux.Done(); ++group) {
                // At 15 frames per second with 15 frames a group, the first group holds the sound
                // up to 1.0 s and then frames 0 to 14; the second goes on to 2.0 s and frame 29.
                const std::int64_t end = group * every;
                err = mux.WriteSound(double(end) / fps);
                if (err >= 0)
                    err = mux.WriteVideo(end);
                // A full disk ends the merge where it happens.
                if (err >= 0)
                    err = velora::FlushAvioOutput(out->pb);
            }
        } else {
            err = mux.WriteVideo(-1);
            if (err >= 0)
                err = mux.WriteSound(-1);
        }
        // Attempted after a failed write as well, since the header is already out; the earlier
        // error is the one kept.
        const int trailer = av_write_trailer(out);
        if (err >= 0)
            err = trailer;
    }
    // Buffered data can still fail to reach the disk at this point, so an error here fails the
    // save even when the writes before it passed.
    const int closed = velora::CloseAvioOutput(&out->pb);
    if (err >= 0)
        err = closed;
    avformat_free_context(out);
    return err;
}

} // namespace

QString CreateUniqueFile(const QString& folder, const QString& stem, const QString& suffix) {
    // Stem "~copy" and suffix ".avi" give a name like "~copyAb12Cd.avi". The file is created along
    // with the name, so no other program can take it in between. Empty on failure, with the reason
    // in errno.
    QByteArray pattern =
        QFile::encodeName(folder + QLatin1Char('/') + stem) + "XXXXXX" + QFile::encodeName(suffix);
    // The suffix length must be in encoded bytes, not in QString characters; mkstemps writes the
    // chosen letters into the pattern in place.
    const int fd = mkstemps(pattern.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return QString();
    // mkstemps makes it private; a recording is the user's ordinary file.
    fchmod(fd, velora::UserFileMode());
    ::close(fd);
    return QFile::decodeName(pattern);
}

bool MoveNoReplace(const QString& from, const QString& to,
                   const std::function<void(const QString&, bool)>& track, int* error) {
    auto failed = [error](int err) {
        if (error)
            *error = err;
        return false;
    };
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    // The check for an existing target and the rename are one step, so a file that appears at the
    // last moment is not overwritten.
    if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These three mean that a direct rename is impossible here: another file system, or a file
    // system or kernel without the no-replace flag. Anything else, such as EEXIST, is final.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        return failed(errno);
    // Spares a long copy when the name is already taken; the rename after the copy checks again.
    if (QFileInfo::exists(to))
        return failed(EEXIST);
    // Another file system: copy beside the target, then take the name.
    const QFileInfo target(to);
    const QString part =
        CreateUniqueFile(target.absolutePath(), QStringLiteral("~copy"), QStringLiteral(".avi"));
    if (part.isEmpty())
        return failed(errno);
    // The caller hears of the partial copy before any data goes into it, and again with false once
    // it has been renamed or removed.
    if (track)
        track(part, true);
    QFile::remove(part);
    int err = 0;
    bool ok = velora::CopyNewFile(from, part, &err);
    const QByteArray p = QFile::encodeName(part);
    // The copy lies in the target's own folder, so this rename stays within one file system and
    // the final name never shows a half-copied file.
    if (ok && renameat2(AT_FDCWD, p.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok)
        QFile::remove(part);
    if (track)
        track(part, false);
    if (!ok)
        return failed(err);
    // The source goes only after the target has its name, so a failure before this leaves the
    // original in place.
    QFile::remove(from);
    return true;
}

// The two source files are not deleted here. savedAs is set only once a merged file exists, and
// failures before the move are also told through say, when one is given.
MergeResult MergeVideoAndSound(const MergeJob& job, const std::function<void(const char*)>& say,
                               QString* savedAs, int* moveError) {
    auto fail = [&](const char* text, MergeResult code) {
        if (say)
            say(text);
        return code;
    };
    // Being locals, both inputs are closed on each return path.
    Input video;
    if (!video.Open(job.videoFile))
        return fail(kTextNoVideoFile, kMergeNoVideo);
    if (video.fmt->nb_streams < 1)
        return fail(kTextNoVideoStream, kMergeNoVideo);
    Input sound;
    if (!sound.Open(job.soundFile) || sound.fmt->nb_streams < 1)
        return fail(kTextNoAudioStream, kMergeNoSound);
    if (video.fmt->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return fail(kTextVideoNotVerified, kMergeVideoNotVerified);
    if (sound.fmt->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return fail(kTextAudioNotVerified, kMergeSoundNotVerified);

    const QString folder = QFileInfo(job.videoFile).absolutePath();
    const QString temp =
        CreateUniqueFile(folder, QStringLiteral("~TempOutput"), QStringLiteral(".avi"));
    if (!temp.isEmpty() && job.track)
        job.track(temp, true);
    // Save's writes end and its output is closed before the result is judged; an incomplete file
    // is removed and not offered to the user.
    const bool saved = !temp.isEmpty() && Save(job, video, sound, temp) >= 0;
    if (!saved && !temp.isEmpty())
        QFile::remove(temp);
    if (!temp.isEmpty() && job.track)
        job.track(temp, false);
    if (!saved)
        return fail(kTextMergeFailed, kMergeSaveFailed);
    QString output = job.outputFile;
    if (!MoveToFinalName(temp, output, job.freeName, job.track, moveError)) {
        // The merge itself succeeded, so the temporary file is kept and its path returned, letting
        // the caller tell the user where the recording is.
        if (savedAs)
            *savedAs = temp;
        return kMergeMoveFailed;
    }
    if (savedAs)
        *savedAs = output;
    return kMergeOk;
}
