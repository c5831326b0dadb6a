// How long the next start takes to recover a crashed MP4 recording:
//   mp4_recovery_bench [SECONDS [WIDTH HEIGHT [FPS]]]
// A child process writes SECONDS (60) of a moving picture with 44.1 kHz
// stereo sound into a fragmented MP4 in a temporary folder, as the recorder
// does, and is killed with SIGKILL before it closes the file; then the
// recovery into the final folder is timed.
#include "medialib/CAviWriter.h"
#include "medialib/CaptureSettings.h"
#include "medialib/VideoCompressor.h"
#include "medialib/WaveFormat.h"
#include "medialib/velora.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes the recording and dies without closing it.
[[noreturn]] void WriteAndDie(const QString& file, int seconds, int width, int height, int fps) {
    const WaveFormatEx pcm = MakePcmFormat(44100, 2, 16);
    CAviWriter writer;
    writer.UseMp4(&pcm);
    const VideoCompressor* h264 = FindVideoCompressor(kFourCC_H264);
    if (!h264 || writer.Open(file, *h264, fps, width, height, 7000, fps) != 0)
        std::_Exit(2);
    FrameSlot slot;
    if (writer.AllocSlot(slot) != 0)
        std::_Exit(2);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::vector<std::int16_t> sound;
    constexpr int kBuffer = 1000; // sample frames, as the capture hands them over
    std::int64_t samplesWritten = 0;
    for (std::int64_t n = 0; n < std::int64_t(seconds) * fps; ++n) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p =
                    &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                p[0] = std::uint8_t(x + n * 3);
                p[1] = std::uint8_t(y + n);
                p[2] = std::uint8_t((x ^ y) + n);
            }
        if (writer.FillFromTopDown(slot, pixels.data(), width * 4, 4) != 0)
            std::_Exit(3);
        slot.n = n;
        if (writer.WriteSlot(slot) != 0)
            std::_Exit(3);
        // The sound keeps up with the pictures, a buffer at a time.
        while (samplesWritten < (n + 1) * 44100 / fps) {
            sound.resize(std::size_t(kBuffer) * 2);
            for (int i = 0; i < kBuffer; ++i)
                sound[std::size_t(i) * 2] = sound[std::size_t(i) * 2 + 1] = std::int16_t(
                    8000 * std::sin(double(samplesWritten + i) * 440.0 * 6.283185 / 44100.0));
            writer.WriteSound(reinterpret_cast<const std::uint8_t*>(sound.data()),
                              sound.size() * sizeof(std::int16_t));
            samplesWritten += kBuffer;
        }
    }
    raise(SIGKILL);
    std::_Exit(4);
}

double DurationSeconds(const QString& file) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fmt, nullptr);
    const double seconds = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : -1;
    avformat_close_input(&fmt);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int height = argc > 3 ? std::atoi(argv[3]) : 720;
    const int fps = argc > 4 ? std::atoi(argv[4]) : 30;
    av_log_set_level(AV_LOG_ERROR);
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    const QString final = dir.filePath(QStringLiteral("CapMovie"));
    QDir().mkpath(temp);
    const QString file = temp + QStringLiteral("/~temp.mp4");

    const pid_t child = fork();
    if (child == 0)
        WriteAndDie(file, seconds, width, height, fps);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        std::fprintf(stderr, "the writer did not get as far as the kill (status %d)\n", status);
        return 1;
    }
    const qint64 leftBytes = QFileInfo(file).size();

    const auto t0 = std::chrono::steady_clock::now();
    const QStringList made = CVncCapture::RecoverLeftovers(temp, final);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (made.size() != 1) {
        std::fprintf(stderr, "nothing was recovered\n");
        return 1;
    }
    std::printf("crashed MP4: %d s at %dx%d, %d fps, %.1f MB\n", seconds, width, height, fps,
                double(leftBytes) / 1e6);
    std::printf("recovered:   %.2f s of it in %.0f ms (%s)\n", DurationSeconds(made[0]), ms,
                qPrintable(QFileInfo(made[0]).fileName()));
    return 0;
}
