#pragma once
// Shared by the media library's tests: a notify target that records what the
// recorder tells it, and ffprobe's view of a file.
#include "medialib/velora.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TestTarget : public IVeloraTarget {
  public:
    void PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard lock(m_mutex);
        // Other messages are dropped, so the count in WaitForPosts covers completions alone.
        if (msg == CVncCapture::UM_KELO_CAPTURE_REG_MSG)
            m_posts.emplace_back(w, l);
    }
    void ShowMessageBox(const QString& text, const QString& caption, unsigned,
                        std::function<void(int)> done) override {
        {
            // The lock ends before done runs; a callback that calls Boxes or shows another box
            // would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            m_boxes.push_back(caption + QStringLiteral(": ") + text);
        }
        if (done)
            done(answer);
    }
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> Posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    QStringList Boxes() {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    // Waits up to ms for n completion messages.
    bool WaitForPosts(std::size_t n, int ms = 10000) {
        // Posts are never cleared, so n counts from the target's creation. A limit below 10 ms
        // gives no pass and returns false at once.
        for (int i = 0; i < ms / 10; ++i) {
            if (Posts().size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The reply to each message box; a test that wants another one sets it before the box appears.
    int answer = pavix::IDNO;

  private:
    std::mutex m_mutex;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> m_posts;
    QStringList m_boxes;
};

// A target that keeps the recorder's notices instead of showing them.
class NoticeTarget : public TestTarget {
  public:
    void Tell(const VeloraNotice& notice) override {
        std::lock_guard lock(m_noticeMutex);
        m_notices.push_back(notice);
    }
    std::vector<VeloraNotice> Notices() {
        std::lock_guard lock(m_noticeMutex);
        return m_notices;
    }

  private:
    std::mutex m_noticeMutex;
    std::vector<VeloraNotice> m_notices;
};

// "stream.N.key" and "format.key" values from ffprobe.
inline QMap<QString, QString> Probe(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name,codec_tag_string,codec_type,time_base,avg_frame_"
                            "rate,nb_frames,duration:"
                            "format=duration,nb_streams"),
             QStringLiteral("-of"), QStringLiteral("flat"), file});
    p.waitForFinished(30000);
    QMap<QString, QString> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // The line streams.stream.0.codec_type="video" is stored as 0.codec_type with the value
        // video. Keys of the container keep their prefix, as in format.duration.
        QString key = line.left(eq);
        key.remove(QStringLiteral("streams.stream."));
        out[key] = line.mid(eq + 1).remove('"');
    }
    return out;
}

// Chunk ids and sizes of an AVI file's "movi" list, in file order.
inline std::vector<std::pair<QByteArray, std::uint32_t>> MoviChunks(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    const int movi = d.indexOf("movi");
    std::vector<std::pair<QByteArray, std::uint32_t>> out;
    if (movi < 0)
        return out;
    std::uint32_t listSize = 0;
    // The list size stands just before the "movi" id and counts from that id, so the end is
    // measured from movi.
    std::memcpy(&listSize, d.constData() + movi - 4, 4);
    const qsizetype end = movi + qsizetype(listSize);
    for (qsizetype p = movi + 4; p + 8 <= end && p + 8 <= d.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, d.constData() + p + 4, 4);
        out.emplace_back(d.mid(p, 4), size);
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes. The
        // recorded size leaves the padding out.
        p += 8 + size + (size & 1);
    }
    return out;
}

// Returns in the same way on success and on timeout, so the caller has to check the condition
// afterwards.
inline void WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms / 5 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
