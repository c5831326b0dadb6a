/*
 * Runs a sound server and its command line tools as child processes, and measures the recordings
 * made from it. Start() has to succeed before anything is played; it points this process at the
 * server only as its last step. PlayTone() writes a WAV file and returns once paplay has started,
 * not when the tone has ended. WavChannel() then takes one channel out of a recorded file, and
 * ToneLevel() tells how strong one frequency is in it. The destructor ends the children and
 * restores the environment.
 */
#pragma once
// A PulseAudio server of the test's own, in a private runtime folder: two
// null sinks, "speakers" (the default output) and "mic" (whose monitor is
// the default input, which ALSA's "pulse" device records). Both run on the
// server's real-time clock. While it runs, this process's libpulse talks to
// it; tones are played into either sink with paplay.
#include "medialib/CWaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// PULSE_SERVER belongs to the whole process, so two objects must be nested: each puts back the
// value it found when it started.
class PrivateSoundServer {
  public:
    // Empty when the server answers; else why it could not be started.
    QString Start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            return QStringLiteral("pulseaudio and pactl are not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no private folder for the sound server");
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QFile script(m_dir.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the server's script");
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 "
                                    "auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speakers\n"
                                    "load-module module-null-sink sink_name=mic\n"
                                    "set-default-sink speakers\n"
                                    "set-default-source mic.monitor\n")
                         .arg(socket)
                         .toUtf8());
        // Closing flushes the script to disk before the server reads it.
        script.close();
        // m_address is still empty here, so the server is not handed its own address as if it were
        // a client.
        m_server.setProcessEnvironment(Environment());
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n the usual start script is skipped and only the one given by -F runs. The server
        // stays in the foreground, so it remains this object's child and the destructor can end
        // it, and the idle time of -1 keeps it from leaving when no client is connected.
        m_server.start(program, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--log-level=error", "-F", script.fileName()});
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("pulseaudio does not start");
        // Set before the first pactl call, because Environment() passes it on to the tools from
        // here on.
        m_address = QStringLiteral("unix:") + socket;
        // Up to 100 tries with 50 ms between them, about 5 seconds of sleep plus the time pactl
        // takes. The socket file is looked for first, which saves starting pactl in vain.
        for (int i = 0; i < 100; ++i) {
            if (QFileInfo::exists(socket) && Pactl({"info"}))
                break;
            if (m_server.state() != QProcess::Running)
                return QStringLiteral("pulseaudio ended at once (it may refuse this user)");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The loop also ends when its tries run out, so the answer is asked for once more.
        if (!Pactl({"info"}))
            return QStringLiteral("pulseaudio does not answer");
        // An idle null sink renders seconds in one block, and a new latency
        // takes effect only after the block; a low-latency reader kept on
        // each monitor keeps them in small steps, as real outputs run.
        for (const char* monitor : {"speakers.monitor", "mic.monitor"}) {
            auto keeper = std::make_unique<QProcess>();
            keeper->setProcessEnvironment(Environment());
            // The reader is wanted for its latency, not its data; a pipe nobody reads would pile
            // the sound up in memory.
            keeper->setStandardOutputFile(QProcess::nullDevice());
            keeper->start(QStringLiteral("parec"),
                          {"--latency-msec=20", "--device=" + QString::fromLatin1(monitor)});
            if (!keeper->waitForStarted(3000))
                return QStringLiteral("parec does not start");
            m_players.push_back(std::move(keeper));
            // The keeper's output is thrown away, so a second, short-lived reader has to show that
            // sound really flows.
            if (!FirstDataFrom(QString::fromLatin1(monitor)))
                return QStringLiteral("the null sinks deliver no sound");
        }
        // Changed only now that everything works: a Start() that failed leaves the variable alone,
        // and m_pointed tells the destructor so.
        m_oldAddress = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", m_address.toUtf8());
        m_pointed = true;
        return {};
    }

    // Clients go first, then the server, which gets 3 seconds to end by itself before it is
    // killed. Works after a failed Start() too, since it touches only what was started.
    ~PrivateSoundServer() {
        for (auto& p : m_players) {
            p->kill();
            p->waitForFinished(2000);
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(2000);
            }
        }
        if (m_pointed) {
            // A null value means the variable was not set at all, which differs from set but
            // empty; only then is it removed.
            if (m_oldAddress.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", m_oldAddress);
        }
    }

    // Plays `seconds` of a sine of `hz` into `sink` ("speakers" or "mic").
    bool PlayTone(const QString& sink, double hz, double seconds) {
        // The two keepers are already in m_players, so the first tone is tone2.wav. The number
        // grows with each player started, so a file still being played is not overwritten.
        const QString file = m_dir.filePath(QStringLiteral("tone%1.wav").arg(m_players.size()));
        if (!WriteTone(file, hz, seconds))
            return false;
        return Play(sink, file);
    }

    bool Play(const QString& sink, const QString& file) {
        auto player = std::make_unique<QProcess>();
        player->setProcessEnvironment(Environment());
        player->setProcessChannelMode(QProcess::ForwardedChannels);
        player->setProgram(QStringLiteral("paplay"));
        player->start(QStringLiteral("paplay"), {"--latency-msec=30", "--device=" + sink, file});
        if (!player->waitForStarted(3000))
            return false;
        // Kept until the destructor: destroying the QProcess would kill paplay in the middle of
        // the tone.
        m_players.push_back(std::move(player));
        return true;
    }

    // Writes the same sine to both channels with a peak of 8000, about a quarter of the 16-bit
    // range. One second at 44100 Hz is 44100 frames, 88200 samples and 176400 bytes. Needs no
    // running server.
    static bool WriteTone(const QString& file, double hz, double seconds, int rate = 44100) {
        CWaveFile wav(file, MakePcmFormat(rate, 2, 16));
        std::vector<std::int16_t> samples;
        const int frames = int(seconds * rate);
        for (int i = 0; i < frames; ++i) {
            const auto v = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * hz * i / rate)));
            samples.push_back(v);
            samples.push_back(v);
        }
        return wav.Write(samples.data(), samples.size() * 2);
    }

    QString Folder() const { return m_dir.path(); }

  private:
    // The home and runtime folders are moved into the private one, so the tools find neither the
    // user's settings nor the user's own server.
    QProcessEnvironment Environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        if (!m_address.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), m_address);
        return env;
    }

    // parec runs on until it is killed, so the first bytes are enough. Waits at most 3 seconds for
    // the start and 5 for data.
    bool FirstDataFrom(const QString& source) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral("parec"), {"--latency-msec=20", "--device=" + source});
        const bool got = p.waitForStarted(3000) && p.waitForReadyRead(5000);
        p.kill();
        p.waitForFinished(2000);
        return got;
    }

    bool Pactl(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Declared first and so destroyed last: the folder is removed after the process objects that
    // use its files.
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_address;
    QByteArray m_oldAddress;
    bool m_pointed = false;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

// One channel of a 16-bit WAV file's samples (its "data" chunk after the
// 18-byte format record).
inline std::vector<double> WavChannel(const QString& path, int channel, int channels) {
    QFile f(path);
    std::vector<double> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray d = f.readAll();
    // 12 bytes of RIFF header, 8 + 18 for the format chunk and 8 for the data chunk's own header
    // make 46. A file with another chunk before its data would be read from the wrong place.
    constexpr int kDataAt = 46;
    // For channel 1 of 2 the offsets are 48, 52, 56 and so on. The limit asks for both bytes of a
    // sample, so a cut-off last one is left out.
    for (qsizetype at = kDataAt + channel * 2; at + 1 < d.size(); at += channels * 2) {
        std::int16_t v;
        std::memcpy(&v, d.constData() + at, 2);
        out.push_back(v);
    }
    return out;
}

// Amplitude of the `hz` component (Goertzel's filter).
inline double ToneLevel(const std::vector<double>& samples, double hz, double rate) {
    // An unreadable file gives no samples, which counts as silence here and avoids dividing by
    // zero below.
    if (samples.empty())
        return 0;
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double x : samples) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared strength of the component, from the filter's last two states. Rounding can push a
    // value near zero slightly below it, hence the limit before the root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N samples sums to about A x N / 2, so 2 / N brings it back to A:
    // a tone from WriteTone measures about 8000.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}
