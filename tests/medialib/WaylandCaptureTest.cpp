// The Wayland capture path against real daemons started here: a private
// D-Bus session bus, a private PipeWire with WirePlumber, a test producer of
// known pixels and a fake desktop portal on that bus.
#include "medialib/AudioInput.h"
#include "medialib/CaptureSettings.h"
#include "medialib/FrameMemory.h"
#include "medialib/PipeWireStream.h"
#include "medialib/PortalMirror.h"
#include "medialib/PortalScreenCast.h"
#include "medialib/PortalSnapshot.h"
#include "medialib/SoundServerSources.h"
#include "medialib/VeloraTexts.h"
#include "medialib/velora.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegion>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// 64 x 40 is small enough that the colour formulas below stay within a byte: blue ends at 63 * 3 =
// 189 and green at 39 * 5 + 10 = 205. Without wrapping, no two columns share a blue and no two
// rows share a green, so a shifted, mirrored or flipped frame cannot pass. A larger picture would
// lose that.
constexpr int kW = 64, kH = 40;

// The test picture: blue follows the column, green the row, red is fixed.
std::uint8_t BlueAt(int x) {
    return std::uint8_t(x * 3);
}
std::uint8_t GreenAt(int y) {
    return std::uint8_t(y * 5 + 10);
}
// Neither red value is a multiple of 3, so blue can equal neither 200 nor 50. A frame whose red
// and blue are swapped therefore fails at its first pixel instead of matching by chance somewhere.
constexpr std::uint8_t kRed = 200;
// Red inside the rectangles a test marks as changed.
constexpr std::uint8_t kMarkedRed = 50;

// ---- daemons ----------------------------------------------------------------

struct Daemons {
    // Declared first and so destroyed last: the folder with the sockets, the bus configuration and
    // the daemons' state is still there while the processes below are shut down.
    QTemporaryDir dir;
    QProcess bus, pipewire, wireplumber, pulse;
    QString busAddress;
    // The words a test hands to GTEST_SKIP after one of the Start methods returned false. A daemon
    // that is not installed thereby skips a test rather than failing it.
    QString skipReason;

    // Becomes XDG_RUNTIME_DIR of the private daemons. Their sockets appear below it as /pipewire-0
    // and /pulse/native; StartPipeWire makes the folder.
    QString Runtime() const { return dir.path() + QStringLiteral("/rt"); }

    QString Services() const { return dir.path() + QStringLiteral("/services"); }

    // A bus of the test's own: it starts only the services the test puts in
    // Services(), never the machine's (the real portal among them).
    bool StartBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            skipReason = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        // Made before the bus starts, because the configuration names it as the service folder.
        // MakePortalActivatable later writes into it and relies on it being there.
        QDir().mkpath(Services());
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // "unix:dir=" lets dbus-daemon choose a socket name of its own in the folder, so the
        // address is known only once the daemon prints it. The two-argument arg() fills %1 and %2
        // in one pass, so a percent sign in the first path is not taken for a place to fill.
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC "
                                    "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                    "busconfig.dtd\">\n"
                                    "<busconfig><type>session</type>"
                                    "<listen>unix:dir=%1</listen><servicedir>%2</servicedir>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>\n")
                         .arg(dir.path(), Services())
                         .toUtf8());
        // The text has to be on disk before dbus-daemon, a separate process, reads the file.
        config.close();
        // Without --nofork the daemon would detach, and the QProcess that ~Daemons terminates
        // would no longer be the bus. --print-address puts the chosen address on standard output,
        // which is read below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
        // The printed address is the first thing expected on standard output, so readable output
        // also means that the bus has got as far as listening.
        if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000)) {
            skipReason = QStringLiteral("dbus-daemon does not start");
            return false;
        }
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        return !busAddress.isEmpty();
    }

    // The portal as a service the bus starts when a call asks for it: the
    // program it runs says so in Activated() and waits, and the test then
    // serves the name itself (the bus hands the call to whoever takes it).
    QString Activated() const { return dir.filePath(QStringLiteral("portal-activated")); }
    // Call it after StartBus, which makes the Services() folder. It returns false when either file
    // cannot be opened for writing.
    bool MakePortalActivatable() {
        QFile program(dir.filePath(QStringLiteral("portal.sh")));
        QFile service(Services() + QStringLiteral("/org.freedesktop.portal.Desktop.service"));
        if (!program.open(QIODevice::WriteOnly) || !service.open(QIODevice::WriteOnly))
            return false;
        // The process id goes into a side file that is then renamed, so whoever sees Activated()
        // exist also finds the whole number in it. exec keeps that id for the sleep, which is how
        // ~Daemons can end it with a single signal before the 60 seconds are over.
        program.write(QStringLiteral("#!/bin/sh\necho $$ > '%1.new' && mv '%1.new' '%1'\n"
                                     "exec sleep 60\n")
                          .arg(Activated())
                          .toUtf8());
        program.close();
        // A newly written file has no execute bit, and the bus runs this one directly by its path.
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
        // The Name must be the one clients call, since that is how the bus picks the program to
        // run. This file is flushed and closed when the QFile goes out of scope at the return.
        service.write(QStringLiteral("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\n"
                                     "Exec=%1\n")
                          .arg(program.fileName())
                          .toUtf8());
        return true;
    }

    // Needs StartBus first, because the daemons are given busAddress in their environment. True
    // means that the PipeWire socket exists and WirePlumber has been launched; WirePlumber may
    // still be settling then, which the long waits in the tests allow for.
    bool StartPipeWire() {
        // Both programs are looked up before either is started, so a machine with only one of them
        // skips without having launched anything.
        for (const char* exe : {"pipewire", "wireplumber"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(exe)).isEmpty()) {
                skipReason = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(exe));
                return false;
            }
        QDir().mkpath(Runtime());
        // Access for the owner alone is what the XDG rules ask of a runtime folder.
        QFile::setPermissions(Runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
        // The environment sends everything the daemons look up to the private folder and bus.
        // Without these entries they would share sockets, configuration or saved state with the
        // desktop of whoever runs the tests, and the results would depend on that machine.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), Runtime());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
        // The pulse process is prepared here as well although it starts later, so StartSoundServer
        // has to come after this method. Errors show up in the test's own output, while standard
        // output is thrown away.
        for (QProcess* p : {&pipewire, &wireplumber, &pulse}) {
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
        }
        // WirePlumber is a client of PipeWire and must find its socket, so it is started only
        // after StartServer has seen that socket appear.
        if (!StartServer(pipewire, QStringLiteral("pipewire"), QStringLiteral("/pipewire-0")))
            return false;
        wireplumber.start(QStringLiteral("wireplumber"), {});
        // There is no socket of WirePlumber's to wait for, so only the launch is checked. It is
        // the session manager that links a consumer to the test's source; without it no frame
        // would flow.
        if (!wireplumber.waitForStarted(5000)) {
            skipReason = QStringLiteral("wireplumber did not start");
            return false;
        }
        return true;
    }

    // PipeWire's PulseAudio server, which this process's sound then goes
    // through (ALSA's "default" is its plugin), as on a desktop.
    bool StartSoundServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("pipewire-pulse")).isEmpty()) {
            skipReason = QStringLiteral("pipewire-pulse is not installed");
            return false;
        }
        if (!StartServer(pulse, QStringLiteral("pipewire-pulse"), QStringLiteral("/pulse/native")))
            return false;
        // Kept for ~Daemons. The value is null when the variable was not set, and the destructor
        // uses that to choose between restoring and removing it.
        oldPulseServer = qgetenv("PULSE_SERVER");
        // Changes this process's own environment, so that the sound code under test, which runs
        // here and not in a child, connects to the private server.
        qputenv("PULSE_SERVER", "unix:" + (Runtime() + QStringLiteral("/pulse/native")).toUtf8());
        return true;
    }
    // Starts program and waits for its socket in the private runtime folder.
    bool StartServer(QProcess& process, const QString& program, const QString& socket) {
        // A program that cannot be launched is not noticed at this line. It shows as a socket that
        // has not appeared after 100 tries of 50 ms, that is 5 seconds.
        process.start(program, {});
        const QString path = Runtime() + socket;
        for (int i = 0; i < 100 && !QFile::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (QFile::exists(path))
            return true;
        skipReason = QStringLiteral("the private %1 did not start").arg(program);
        return false;
    }
    // pactl against that server.
    bool Pactl(const QStringList& args) {
        QProcess p;
        // Borrows the environment made by StartPipeWire, whose runtime folder leads pactl to the
        // private socket. A timeout, a crash and an exit code other than 0 all give false.
        p.setProcessEnvironment(pipewire.processEnvironment());
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QByteArray oldPulseServer;

    // A new connection to the private PipeWire, as the portal hands one out.
    int ConnectPipeWire() const {
        // The descriptor belongs to the caller; -1 stands for failure, with nothing left open.
        // Call it anew for each user, since a producer, a consumer and the portal each need a
        // connection of their own.
        const QByteArray path = (Runtime() + QStringLiteral("/pipewire-0")).toLocal8Bit();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr was zeroed and one byte is left alone, so the path ends in a null even when it
        // fills the array. A path too long for sun_path is cut, and the connect then fails.
        std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    ~Daemons() {
        // Only a test whose portal was started by the bus has this file; otherwise the open fails
        // and the step is passed over. Unreadable content gives 0, and the check for pid > 0
        // matters because kill with 0 would signal the test's own process group.
        QFile activated(Activated());
        if (activated.open(QIODevice::ReadOnly))
            if (const pid_t pid = activated.readAll().trimmed().toInt(); pid > 0)
                ::kill(pid, SIGTERM);
        // A saved value is put back. When there was none and the private sound server is running,
        // the variable is removed, so that later tests do not look for a socket in a folder that
        // is about to be deleted.
        if (!oldPulseServer.isNull())
            qputenv("PULSE_SERVER", oldPulseServer);
        else if (pulse.state() != QProcess::NotRunning)
            qunsetenv("PULSE_SERVER");
        // Clients go before the servers they talk to, with the bus last. This is the reverse of
        // the order in which they were started.
        for (QProcess* p : {&pulse, &wireplumber, &pipewire, &bus})
            if (p->state() != QProcess::NotRunning) {
                // A polite request first, then a kill after 3 seconds. The wait that follows
                // collects the killed process, so it does not outlive the folder it works in.
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(1000);
            }
    }
};

// ---- a PipeWire producer of known pixels -------------------------------------

class TestSource {
  public:
    // Whether frames carry damage regions: none offered, the changed
    // rectangles, or the room for them left empty.
    enum class Damage { None, Filled, LeftEmpty };

    // Connects over fd, which PipeWire takes over and closes with the connection, and leaves a
    // source that makes a frame every 20 ms. The timer triggers the stream, the stream calls
    // OnProcess, and that paints and queues one buffer; OnParam settles the buffer layout
    // beforehand. All callbacks run on the loop's own thread.
    TestSource(int fd, std::uint32_t spaFormat, Damage damage = Damage::None)
        : m_format(spaFormat), m_damage(damage) {
        static std::once_flag once;
        // pw_init is wanted once per process, while tests build several sources.
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        m_loop = pw_thread_loop_new("test-source", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        // The loop's thread is already running, so the core, stream and timer are set up under its
        // lock. Otherwise a callback could run on a half-built object.
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
        // The stream keeps a pointer to this table for as long as the listener is attached, hence
        // static storage. Entries not set here stay null and are not called.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.param_changed = &TestSource::OnParam;
            e.process = &TestSource::OnProcess;
            return e;
        }();
        // The "Video/Source" class makes this a node that others can pick as their target by its
        // id, which is also how the portal names a shared screen.
        m_stream = pw_stream_new(m_core, "pavix-test-source",
                                 pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                   PW_KEY_MEDIA_TYPE, "Video", nullptr));
        pw_stream_add_listener(m_stream, &m_listener, &events, this);
        std::uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_video_info_raw info{};
        info.format = spa_video_format(spaFormat);
        info.size = SPA_RECTANGLE(kW, kH);
        info.framerate = SPA_FRACTION(30, 1);
        // One format with a fixed size is all that is offered, so a consumer cannot negotiate its
        // way round the byte order under test and has to convert it itself.
        const spa_pod* params[] = {spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // As the driver, the stream sets the pace itself, which is why OnTimer has to trigger each
        // round. MAP_BUFFERS lets OnProcess write through a plain pointer. The params still lie in
        // the stack buffer above, which is alive during this call.
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
        m_timer = pw_loop_add_timer(pw_thread_loop_get_loop(m_loop), &TestSource::OnTimer, this);
        timespec interval{0, 20 * 1000 * 1000};
        // The same 20 ms serve as first delay and as interval, so frames begin soon after the
        // start and come about 50 times a second, until Pause or Send changes the timer.
        pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &interval, &interval, false);
        pw_thread_loop_unlock(m_loop);
    }

    // Stopping the loop ends its thread, after which no callback can run and the rest needs no
    // lock. It has to be called without the lock held. What was made last goes first: stream,
    // core, context, loop.
    ~TestSource() {
        pw_thread_loop_stop(m_loop);
        pw_stream_destroy(m_stream);
        pw_core_disconnect(m_core);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    // No more frames until Send.
    void Pause() {
        pw_thread_loop_lock(m_loop);
        // Null for both times disarms the timer. A frame already queued can still reach the
        // consumer after this returns, so the tests wait 100 ms before they count on silence.
        pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, nullptr, nullptr, false);
        pw_thread_loop_unlock(m_loop);
    }

    // One frame in which changed (and only that) turns kMarkedRed.
    void Send(const QRegion& changed) {
        // m_marked grows with every call while m_changed holds the latest region alone: after
        // Send(A) and Send(B) the picture is red 50 in both, but the damage names B only. Both are
        // written under the lock, so the next frame sees them together.
        pw_thread_loop_lock(m_loop);
        m_marked += changed;
        m_changed = changed;
        // From the loop's own thread, as every frame before.
        timespec soon{0, 1000 * 1000};
        // A delay of 1 ms and no interval fires once. It also replaces a repeating timer, so after
        // Send the source stays silent until the next Send.
        pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &soon, nullptr, false);
        pw_thread_loop_unlock(m_loop);
    }

    // The node id, once the daemon has given one.
    std::uint32_t Node() {
        // Waits up to 200 * 20 ms = 4 seconds. The lock is released before each sleep, since the
        // loop's thread needs it to take in the daemon's answer that carries the id.
        // SPA_ID_INVALID means that none came.
        for (int i = 0; i < 200; ++i) {
            pw_thread_loop_lock(m_loop);
            const std::uint32_t id = pw_stream_get_node_id(m_stream);
            pw_thread_loop_unlock(m_loop);
            if (id != SPA_ID_INVALID)
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return SPA_ID_INVALID;
    }

  private:
    static void OnTimer(void* data, std::uint64_t) {
        pw_stream_trigger_process(static_cast<TestSource*>(data)->m_stream);
    }

    // Called when a parameter of the stream changes. Only a format that has been agreed matters; a
    // null param is a format being cleared, and then there is nothing to lay out.
    static void OnParam(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<TestSource*>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        const int bpp = self->Bpp();
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // Rows padded past the picture, as real producers do.
        const int stride = kW * bpp + 16;
        // For a 4-byte format the stride is 64 * 4 + 16 = 272 and a buffer holds 272 * 40 = 10880
        // bytes; for a 3-byte one it is 208 and 8320. OnProcess computes the same stride on its
        // own, so the two expressions must change together. Code that took rows to be packed would
        // read a slanted picture.
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * kH), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // Room for up to eight regions is offered, but the consumer may settle for as little as
        // one. That is why OnProcess works out the real room from the size of the metadata.
        const int regions = sizeof(spa_meta_region) * kDamageRoom;
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(regions, int(sizeof(spa_meta_region)), regions)));
        // The damage metadata is built in any case but passed on only when the count is 2. With
        // Damage::None the consumer gets no such metadata at all, which differs from getting an
        // empty list.
        pw_stream_update_params(self->m_stream, params, self->m_damage == Damage::None ? 1 : 2);
    }

    int Bpp() const {
        return (m_format == SPA_VIDEO_FORMAT_RGB || m_format == SPA_VIDEO_FORMAT_BGR) ? 3 : 4;
    }

    static void OnProcess(void* data) {
        auto* self = static_cast<TestSource*>(data);
        // Null when the consumer still holds all the buffers. This frame is then dropped, and the
        // next tick tries again.
        pw_buffer* b = pw_stream_dequeue_buffer(self->m_stream);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        if (d.data) {
            const int bpp = self->Bpp();
            const int stride = kW * bpp + 16;
            // Chooses the places of red and blue: for RGBx and RGB red is byte 0 and blue byte 2,
            // otherwise the other way round. Green is byte 1 in all of them.
            const bool redFirst =
                self->m_format == SPA_VIDEO_FORMAT_RGBx || self->m_format == SPA_VIDEO_FORMAT_RGB;
            auto* px = static_cast<std::uint8_t*>(d.data);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    std::uint8_t* p = px + y * stride + x * bpp;
                    p[redFirst ? 2 : 0] = BlueAt(x);
                    p[1] = GreenAt(y);
                    p[redFirst ? 0 : 2] = self->m_marked.contains(QPoint(x, y)) ? kMarkedRed : kRed;
                    if (bpp == 4)
                        p[3] = 0x5A; // must not matter
                }
            // The consumer finds the rows through the chunk, not through the format, so the padded
            // stride has to be stated here with every frame.
            d.chunk->offset = 0;
            d.chunk->stride = stride;
            d.chunk->size = std::uint32_t(stride * kH);
        }
        // Null unless the metadata was both offered in OnParam and accepted by the consumer.
        if (spa_meta* m = spa_buffer_find_meta(b->buffer, SPA_META_VideoDamage)) {
            // Frames before the first Send change everything.
            const QRegion changed = self->m_changed ? *self->m_changed : QRegion(0, 0, kW, kH);
            auto* region = static_cast<spa_meta_region*>(m->data);
            auto* end = region + m->size / sizeof(spa_meta_region);
            // LeftEmpty skips the loop and leaves the end marker below as the first entry: room
            // for damage, but no statement about it.
            if (self->m_damage == Damage::Filled)
                for (const QRect& r : changed) {
                    if (region == end)
                        break;
                    region->region = SPA_REGION(r.x(), r.y(), std::uint32_t(r.width()),
                                                std::uint32_t(r.height()));
                    ++region;
                }
            // An empty region ends the list when it does not fill the room. Buffers are used
            // again, so without the marker, regions of an earlier frame would still stand behind
            // the new ones.
            if (region != end)
                *region = spa_meta_region{}; // the end of the list
        }
        // Every buffer that was taken goes back, even one that could not be painted; otherwise the
        // stream would run out of them.
        pw_stream_queue_buffer(self->m_stream, b);
    }

    static constexpr int kDamageRoom = 8;

    std::uint32_t m_format;
    Damage m_damage;
    // The stream's thread reads these; Send writes them under its lock.
    QRegion m_marked;
    std::optional<QRegion> m_changed;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    // Linked into the stream's list of listeners, so it has to stay in place until the destructor
    // has destroyed the stream.
    spa_hook m_listener{};
    spa_source* m_timer = nullptr;
};

// Every pixel of a 24-bit top-down frame (bottomUp: stored bottom row
// first) against the test picture, red kMarkedRed where marked.
::testing::AssertionResult FrameShowsTestPicture(const std::uint8_t* frame, int stride,
                                                 const QRegion& marked = {},
                                                 bool bottomUp = false) {
    // Stops at the first wrong pixel and reports its place and its blue, green and red. With
    // bottomUp the picture's row 0 is looked up in stored row 39. The frame must not be null, so
    // tests check that first or know that a frame has come.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* p = frame + (bottomUp ? kH - 1 - y : y) * stride + x * 3;
            const std::uint8_t red = marked.contains(QPoint(x, y)) ? kMarkedRed : kRed;
            if (p[0] != BlueAt(x) || p[1] != GreenAt(y) || p[2] != red)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
                       << "," << int(p[2]);
        }
    return ::testing::AssertionSuccess();
}

// ---- a fake desktop portal ---------------------------------------------------

struct FakeStream {
    // One entry of the "streams" result of the portal's Start call: a PipeWire node id and a map
    // of properties.
    uint node = 0;
    QVariantMap props;
};
using FakeStreams = QList<FakeStream>;

// QtDBus can send the type only with such a pair of operators. The order inside the structure is
// the order on the wire, so node and props must be written and read alike.
QDBusArgument& operator<<(QDBusArgument& a, const FakeStream& s) {
    a.beginStructure();
    a << s.node << s.props;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, FakeStream& s) {
    a.beginStructure();
    a >> s.node >> s.props;
    a.endStructure();
    return a;
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope; the unnamed namespace
// is closed and opened again around it.
Q_DECLARE_METATYPE(FakeStream)

namespace {

// Plays the portal for every path below its own. Property reads, closings and OpenPipeWireRemote
// are answered directly. The other calls first get the path of a request and then a Response
// signal on that path, which Hold can keep back. Its handler runs on the fixture's portal thread,
// so what both sides touch while it serves goes through the mutex or is atomic.
class FakePortal : public QDBusVirtualObject {
  public:
    // What the test sets.
    uint startResponse = 0;      // 1: the user refused
    uint screenshotResponse = 0; // 1: refused
    bool answerStart = true;     // false: the consent dialog stays up
    std::uint32_t node = 0;
    // Asked for a new connection at each OpenPipeWireRemote. The portal closes the descriptor once
    // the reply is sent, so the function must not hand out one that something else still uses.
    std::function<int()> pipeWireFd;
    QString screenshotFile;
    // Read by the handler without taking the mutex, hence atomic.
    std::atomic<bool> offerScreenCast{true};
    std::atomic<bool> offerScreenshot{true};

    // What the client sent, for the test to read.
    std::mutex mutex;
    // Every call's member name in order of arrival, property reads and closings included. The
    // interface is not kept.
    QStringList calls;
    QVariantMap selectOptions;
    QVariantMap screenshotOptions;
    bool sessionClosed = false;

    // Answers to these requests wait for Release (the user thinking).
    void Hold(const QString& member) {
        std::lock_guard lock(mutex);
        // The bare entry is what marks the request as held, so this has to run before the request
        // arrives. Calling it again throws away an answer still waiting.
        held[member] = {};
    }
    // Whether the request came (and its answer is held).
    bool Holding(const QString& member) {
        std::lock_guard lock(mutex);
        // An entry made by Hold carries an invalid message until handleMessage stores the response
        // signal in it, so the type tells "asked for" from "has come".
        return held.contains(member) && held[member].response.type() == QDBusMessage::SignalMessage;
    }
    void Release(const QString& member) {
        std::lock_guard lock(mutex);
        // Taking the entry out also lifts the hold: a later request of that name is answered at
        // once, and a test that wants it held again must call Hold again. Released before the
        // request came, it sends nothing.
        const Held h = held.take(member);
        if (h.response.type() == QDBusMessage::SignalMessage)
            h.conn.send(h.response);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& conn) override {
        const QString iface = msg.interface(), member = msg.member();
        {
            // Held for this one line only. The branches below take the same mutex, which is not
            // recursive, and would block on themselves otherwise.
            std::lock_guard lock(mutex);
            calls << member;
        }
        if (iface == QLatin1String("org.freedesktop.DBus.Properties")) {
            // The first argument of a property read is the interface asked about. A backend
            // switched off by the test is reported as an unknown interface, which the client has
            // to tell from a missing portal; anything else reads as 4.
            const QString asked = msg.arguments().value(0).toString();
            if ((asked.endsWith(QLatin1String("ScreenCast")) && !offerScreenCast) ||
                (asked.endsWith(QLatin1String("Screenshot")) && !offerScreenshot))
                conn.send(msg.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), asked));
            else
                conn.send(msg.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
            return true;
        }
        if (iface == QLatin1String("org.freedesktop.portal.Session")) {
            std::lock_guard lock(mutex);
            sessionClosed = true;
            conn.send(msg.createReply());
            return true;
        }
        if (iface == QLatin1String("org.freedesktop.portal.Request")) {
            conn.send(msg.createReply()); // Close: the dialog is withdrawn
            return true;
        }
        // The portal's methods take their options map as the last argument, whatever comes before
        // it.
        const QVariantMap options = qdbus_cast<QVariantMap>(msg.arguments().last());
        if (member == QLatin1String("OpenPipeWireRemote")) {
            // QDBusUnixFileDescriptor duplicates the descriptor, so the original is still this
            // function's to close once the reply has been sent.
            const int fd = pipeWireFd ? pipeWireFd() : -1;
            conn.send(msg.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd))));
            if (fd >= 0)
                ::close(fd);
            return true;
        }
        uint code = 0;
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            // The handle ends in the client's own token, so the client can know the session's path
            // in advance. It goes out as a string, not as an object path.
            results[QStringLiteral("session_handle")] =
                QStringLiteral("/org/freedesktop/portal/desktop/session/x/") +
                options.value(QStringLiteral("session_handle_token")).toString();
        } else if (member == QLatin1String("SelectSources")) {
            std::lock_guard lock(mutex);
            selectOptions = options;
        } else if (member == QLatin1String("Start")) {
            std::lock_guard lock(mutex);
            // A refusal carries the code alone, without streams or a token. The token given out on
            // success differs from the one the test stores, which shows whether the client keeps
            // the new one.
            code = startResponse;
            if (code == 0) {
                FakeStreams streams{{node, {}}};
                results[QStringLiteral("streams")] = QVariant::fromValue(streams);
                results[QStringLiteral("restore_token")] = QStringLiteral("token-2");
            }
        } else if (member == QLatin1String("Screenshot")) {
            std::lock_guard lock(mutex);
            screenshotOptions = options;
            code = screenshotResponse;
            results[QStringLiteral("uri")] = QUrl::fromLocalFile(screenshotFile).toString();
        } else {
            // Unknown members are reported as not handled, and QtDBus then answers the caller with
            // an error itself.
            return false;
        }
        // A sender ":1.42" with the token "t" gives the path ".../request/1_42/t". The client can
        // work this out before it calls and listen there early, so no quick answer is missed.
        QString sender = msg.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") +
                                sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        // The path of the request goes out before any Response does, as the client has to know
        // which request is being answered.
        conn.send(msg.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // The request has been acknowledged but will get no answer. To the client this is a dialog
        // that stays open until it withdraws the request.
        if (member == QLatin1String("Start") && !answerStart)
            return true;
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        // Looking for the hold and storing the answer happen under one lock, so a Release from the
        // test's thread either finds the answer or has lifted the hold before.
        std::lock_guard lock(mutex);
        if (held.contains(member))
            held[member] = {conn, response};
        else
            conn.send(response);
        return true;
    }

  private:
    struct Held {
        // Kept with the response because Release sends it later and from another thread.
        // QDBusConnection has no default constructor, while the map has to be able to make an
        // empty entry, hence the empty name.
        QDBusConnection conn{QString()};
        QDBusMessage response;
    };
    QMap<QString, Held> held;
};

// The main thread's event loop, as the program runs it, until done() holds
// or ms pass.
bool RunLoopUntil(const std::function<bool()>& done, int ms) {
    // done() is asked every 5 ms on the calling thread, between other events, so it must not
    // block. It is asked once more after the loop, so a condition met just as the time ran out
    // still counts.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // Bound to loop as its context, so a timer left over after an early end cannot quit a loop
    // that is gone.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

// A recorder of the test picture's size that hears nothing.
class SilentTarget : public IVeloraTarget {
  public:
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    void ShowMessageBox(const QString&, const QString&, unsigned,
                        std::function<void(int)> done) override {
        // Answers at once with 1, so whatever waits for the box goes on without a user.
        if (done)
            done(1);
    }
};

class PictureRecorder : public CVncCapture {
  public:
    PictureRecorder(IVeloraTarget* target, std::unique_ptr<IMirrorEngine> engine)
        : CVncCapture(target, std::move(engine)) {
        // The recorder's area equals the shared picture, so a picture file can be compared with it
        // pixel by pixel.
        MutableSettings().CaptureWidth = kW;
        MutableSettings().CaptureHeight = kH;
    }
};

// SetUp brings up the bus and the client's connection; a test then adds PipeWire and the portal as
// it needs them. Fields of the portal are best set before StartPortal, while no other thread reads
// them. TearDown takes the portal's thread down before the members go.
class WaylandCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // QtDBus delivers through the application's machinery.
        static int argc = 1;
        static char name[] = "medialib_wayland_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object at a time, so the first test makes it and the rest of
        // the process shares it. It keeps references to argc and argv, which is why those are
        // static.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // The list needs the registration of its element as well, or QtDBus cannot write the
        // "streams" result.
        qDBusRegisterMetaType<FakeStream>();
        qDBusRegisterMetaType<FakeStreams>();
        if (!daemons.StartBus())
            GTEST_SKIP() << qPrintable(daemons.skipReason);
        // A named connection apart from the portal's gives the two sides different unique names on
        // the bus, as two programs would have.
        client = QDBusConnection::connectToBus(daemons.busAddress, QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override {
        if (portalThread.isRunning()) {
            // The object leaves the bus and the connection is closed before the thread ends. After
            // wait() no handler can still be using the portal, which is destroyed soon afterwards.
            portalConn.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
            portalThread.quit();
            portalThread.wait();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void StartPortal() {
        // The portal lives on its own thread so that it can answer while the test's thread is
        // blocked in a synchronous call such as Attach.
        portalThread.start();
        portal.moveToThread(&portalThread);
        portalConn = QDBusConnection::connectToBus(daemons.busAddress, QStringLiteral("portal"));
        // SubPath brings in calls to the session and request paths too, which lie below this one
        // and are made up per call.
        ASSERT_TRUE(portalConn.registerVirtualObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath));
        // The name is claimed after the object is in place: whoever finds the name gets an answer.
        // When the bus itself started the service, this is also the moment it passes on the
        // waiting call.
        ASSERT_TRUE(portalConn.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    bool StartPipeWire() {
        if (!daemons.StartPipeWire())
            return false;
        return true;
    }

    // First among the members and so the last to go: the bus and PipeWire outlive both connections
    // and the portal.
    Daemons daemons;
    QDBusConnection client{QString()};
    QDBusConnection portalConn{QString()};
    QThread portalThread;
    FakePortal portal;
};

// Frames of each byte order arrive whole, top row first, rows unpadded.
TEST_F(WaylandCapture, StreamFillsFrameWithSourcePixels) {
    if (!StartPipeWire())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    for (std::uint32_t format :
         {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGR}) {
        SCOPED_TRACE(format);
        // Producer and consumer each get a connection of their own, as separate programs would.
        // The stream is declared after the source and so goes away before it.
        TestSource source(daemons.ConnectPipeWire(), format);
        const std::uint32_t node = source.Node();
        ASSERT_NE(node, SPA_ID_INVALID);
        PipeWireStream stream;
        QString error;
        ASSERT_TRUE(stream.Start(daemons.ConnectPipeWire(), node, 10000, &error))
            << qPrintable(error);
        EXPECT_EQ(stream.Width(), kW);
        EXPECT_EQ(stream.Height(), kH);
        // The source's rows are padded by 16 bytes, yet the frame is read with 64 * 3 = 192 bytes
        // a row, so both the conversion and the packing have to be right.
        EXPECT_TRUE(FrameShowsTestPicture(stream.Frame(), kW * 3));
        // Later frames keep coming and keep the picture.
        const std::uint64_t before = stream.FramesReceived();
        // Up to 2 seconds for one more frame. The counter moves as frames arrive, while Publish
        // below is what makes a new one current.
        for (int i = 0; i < 100 && stream.FramesReceived() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GT(stream.FramesReceived(), before);
        EXPECT_TRUE(stream.Publish());
        EXPECT_TRUE(FrameShowsTestPicture(stream.Frame(), kW * 3));
    }
}

// A node nobody produces gives a reason, not a black frame.
TEST_F(WaylandCapture, StreamWithoutSourceFails) {
    if (!StartPipeWire())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    PipeWireStream stream;
    QString error;
    // No node has this id in the fresh daemon, so the call has to give up by its own time limit of
    // 1.5 seconds.
    EXPECT_FALSE(stream.Start(daemons.ConnectPipeWire(), 99999, 1500, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(stream.Frame(), nullptr);
}

// Frames with damage regions change exactly those; frames without them
// change everything. No frame, no change.
TEST_F(WaylandCapture, DamageRegionsSayWhatChanged) {
    if (!StartPipeWire())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    // Two separate rectangles, so that a consumer reporting only the first one, or the box around
    // both, is found out.
    const QRegion damage = QRegion(2, 3, 10, 4) + QRegion(40, 20, 8, 12);
    const QRegion whole(0, 0, kW, kH);
    struct Case {
        const char* name;
        TestSource::Damage damage;
        QRegion changed;
    };
    const Case cases[] = {
        {"regions sent", TestSource::Damage::Filled, damage},
        {"no damage offered", TestSource::Damage::None, whole},
        {"room for regions left empty", TestSource::Damage::LeftEmpty, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSource source(daemons.ConnectPipeWire(), SPA_VIDEO_FORMAT_BGRx, c.damage);
        const std::uint32_t node = source.Node();
        ASSERT_NE(node, SPA_ID_INVALID);
        PipeWireStream stream;
        QString error;
        ASSERT_TRUE(stream.Start(daemons.ConnectPipeWire(), node, 10000, &error))
            << qPrintable(error);
        source.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // frames on their way
        // Takes whatever had arrived before the pause. The second call has to find nothing, which
        // proves that the source is quiet; an older frame that damaged everything would otherwise
        // be mixed into the result below.
        stream.Publish();
        EXPECT_FALSE(stream.Publish());

        const std::uint64_t before = stream.FramesReceived();
        source.Send(damage);
        for (int i = 0; i < 200 && stream.FramesReceived() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QRegion changed;
        ASSERT_TRUE(stream.Publish(&changed));
        // Without usable regions the consumer cannot know what changed and must report the whole
        // picture. Taking an empty list for "nothing changed" would lose the frame.
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(stream.HasDamage(), c.damage == TestSource::Damage::Filled);
        // Checked in all three cases, because the marked pixels must arrive whether or not the
        // damage was described.
        EXPECT_TRUE(FrameShowsTestPicture(stream.Frame(), kW * 3, damage));
        EXPECT_FALSE(stream.Publish());
    }
}

// The recorder's engine through the portal: consent once, the token kept, the frame right.
TEST_F(WaylandCapture, PortalEngineRecordsTheSharedScreen) {
    if (!StartPipeWire())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    TestSource source(daemons.ConnectPipeWire(), SPA_VIDEO_FORMAT_BGRx, TestSource::Damage::Filled);
    portal.node = source.Node();
    portal.pipeWireFd = [this] { return daemons.ConnectPipeWire(); };
    StartPortal();

    QString stored = QStringLiteral("token-1");
    // The two functions read and write the stored token. The engine offers what it reads to the
    // portal and passes the new token to the second one.
    CPortalMirror engine(client, {[&] { return stored; }, [&](const QString& t) { stored = t; }});
    ASSERT_EQ(FindMirrorDevice(engine.EnumDevices()), 0);
    ASSERT_EQ(engine.Attach(0, 0, kW, kH), 1) << qPrintable(engine.LastError());
    ASSERT_NE(engine.Open(), nullptr);
    int w = 0, h = 0;
    engine.Resolution(w, h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    engine.Refresh();
    ASSERT_NE(engine.FrameBufferAddress(), nullptr);
    EXPECT_EQ(engine.FrameBytesPerPixel(), 3);
    EXPECT_EQ(engine.FrameStride(kW), kW * 3);
    EXPECT_TRUE(FrameShowsTestPicture(engine.FrameBufferAddress(), kW * 3));
    {
        // The lock ends with this block. It must not be held during Close and Detach below, since
        // the portal takes the same mutex to note that the session was closed.
        std::lock_guard lock(portal.mutex);
        EXPECT_EQ(portal.selectOptions.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        EXPECT_EQ(portal.selectOptions.value(QStringLiteral("restore_token")).toString(),
                  QStringLiteral("token-1"));
    }
    EXPECT_EQ(stored, QStringLiteral("token-2"));

    // The recorder takes a frame only when the generation moves: a frame's
    // damage moves it, no new frame leaves it.
    source.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Takes in any frame still under way, so that the number read next is a steady base. The
    // second Refresh finds nothing new and has to leave it alone.
    engine.Refresh();
    const std::uint64_t still = engine.Generation();
    engine.Refresh();
    EXPECT_EQ(engine.Generation(), still);
    const QRegion spot(5, 6, 4, 3);
    source.Send(spot);
    for (int i = 0; i < 200 && engine.Generation() == still; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        engine.Refresh();
    }
    // Exactly one step, although Refresh ran many times in the loop: the generation counts changes
    // of the picture, not calls.
    EXPECT_EQ(engine.Generation(), still + 1);
    EXPECT_TRUE(FrameShowsTestPicture(engine.FrameBufferAddress(), kW * 3, spot));

    engine.Close();
    engine.Detach();
    EXPECT_EQ(engine.FrameBufferAddress(), nullptr);
    std::lock_guard lock(portal.mutex);
    EXPECT_TRUE(portal.sessionClosed);
}

// What cannot work says so: consent cancelled (response 1), a request the
// desktop ended otherwise (response 2), a portal without a ScreenCast
// backend, and no portal at all.
TEST_F(WaylandCapture, RefusedOrMissingPortalSaysWhy) {
    struct Case {
        const char* name;
        bool portalRuns;
        bool offerScreenCast;
        uint response;
        QString expected;
    };
    // The order matters. The last case takes the portal's name off the bus and nothing puts it
    // back, so a case that needs the portal has to stand before it.
    const Case cases[] = {
        {"cancelled", true, true, 1, velora::ConsentRefusedText()},
        {"ended", true, true, 2, velora::ScreenCastEndedText()},
        {"no ScreenCast", true, false, 1, velora::NoScreenCastBackendText()},
        {"no portal", false, true, 1, velora::NoPortalText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portalRuns && !portalThread.isRunning())
            StartPortal();
        {
            std::lock_guard lock(portal.mutex);
            portal.startResponse = c.response;
        }
        portal.offerScreenCast = c.offerScreenCast;
        QDBusConnection bus = c.portalRuns ? client
                                           : QDBusConnection::connectToBus(daemons.busAddress,
                                                                           QStringLiteral("bare"));
        if (!c.portalRuns) {
            portalConn.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        // A failed start must leave the stored token untouched, or the user would have to choose
        // the screen again at the next attempt. The check after Attach relies on this value.
        QString stored = QStringLiteral("kept");
        CPortalMirror engine(bus, {[&] { return stored; }, [&](const QString& t) { stored = t; }});
        QString heard;
        engine.SetFailureHandler([&](const QString& text) { heard = text; });
        EXPECT_EQ(engine.Attach(0, 0, kW, kH), 0);
        EXPECT_EQ(engine.LastError(), c.expected);
        EXPECT_EQ(heard, c.expected);
        EXPECT_EQ(engine.Open(), nullptr);
        EXPECT_EQ(stored, QStringLiteral("kept"));
        // Without a portal or its ScreenCast backend no device may be offered in the list at all.
        if (!c.portalRuns || !c.offerScreenCast) {
            EXPECT_LT(FindMirrorDevice(engine.EnumDevices()), 0);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
}

// The handshake off the caller's thread: the answer comes to ready, a start
// asked for meanwhile is told to wait, and a withdrawn one closes the dialog
// and says nothing.
TEST_F(WaylandCapture, AsyncAttachAnswersLaterOrIsWithdrawn) {
    portal.startResponse = 1;
    StartPortal();
    auto store = CPortalMirror::TokenStore{[] { return QString(); }, [](const QString&) {}};
    {
        CPortalMirror engine(client, store);
        std::promise<QString> heard;
        ASSERT_TRUE(engine.AttachAsync([&](const QString& error) { heard.set_value(error); }));
        // The test's thread blocks here without running an event loop, so the answer has to come
        // from another thread.
        auto answer = heard.get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), velora::ConsentRefusedText());
        EXPECT_FALSE(engine.Attaching());
        EXPECT_EQ(engine.IsAttached(), 0);
        EXPECT_EQ(engine.LastError(), velora::ConsentRefusedText());
    }
    // From here on Start is acknowledged but not answered, which keeps the second handshake under
    // way until it is withdrawn.
    portal.answerStart = false;
    std::atomic<bool> called{false};
    {
        CPortalMirror engine(client, store);
        ASSERT_TRUE(engine.AttachAsync([&](const QString&) { called = true; }));
        EXPECT_TRUE(engine.Attaching());
        // A second wish to start joins the one under way.
        EXPECT_TRUE(engine.AttachAsync([&](const QString&) { called = true; }));
        // Wait until the dialog is up, then ask synchronously.
        for (int i = 0; i < 200; ++i) {
            std::lock_guard lock(portal.mutex);
            if (portal.calls.contains(QStringLiteral("Start")))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // While a handshake is under way, the synchronous call returns 0 at once with its own
        // message instead of opening a second dialog.
        EXPECT_EQ(engine.Attach(0, 0, kW, kH), 0);
        EXPECT_EQ(engine.LastError(), velora::PortalPendingText());
        engine.CancelAttach();
        EXPECT_FALSE(engine.Attaching());
    } // joins the withdrawn handshake
    // Read after the engine has been destroyed, so no callback can still be on its way. Neither
    // the first nor the joined request may have been told anything.
    EXPECT_FALSE(called.load());
    std::lock_guard lock(portal.mutex);
    EXPECT_TRUE(portal.calls.contains(QStringLiteral("Close")));
}

// Where the pen screen lies in the portal's picture of the whole desktop,
// whose pixels are the desktop's scale times its logical ones.
TEST(ScreenshotCrop, FollowsTheDesktopsScale) {
    struct Case {
        const char* name;
        QRect area, desktop;
        QSize picture;
        QRect crop;
    };
    // The area is taken relative to the desktop's corner, scaled by picture size over desktop
    // size, and cut to the picture. Left of the origin: (50 + 100) * 1.5 = 225 and (10 + 20) * 1.5
    // = 45. Between pixels each edge is rounded by itself: 1 * 1.5 becomes 2 and 4 * 1.5 is 6, so
    // the width is 4. Partly off: 180 + 60 passes 200, which leaves 20.
    const Case cases[] = {
        {"scale 1", {10, 20, 30, 40}, {0, 0, 100, 80}, {100, 80}, {10, 20, 30, 40}},
        {"scale 2", {10, 20, 30, 40}, {0, 0, 100, 80}, {200, 160}, {20, 40, 60, 80}},
        {"scale 1.5", {10, 20, 30, 40}, {0, 0, 100, 80}, {150, 120}, {15, 30, 45, 60}},
        {"scale 1.5, edges between pixels",
         {1, 1, 3, 3},
         {0, 0, 100, 80},
         {150, 120},
         {2, 2, 4, 4}},
        {"second screen, scale 2",
         {100, 0, 200, 80},
         {0, 0, 300, 80},
         {600, 160},
         {200, 0, 400, 160}},
        {"desktop left of and above the origin, scale 1.5",
         {50, 10, 100, 60},
         {-100, -20, 300, 100},
         {450, 150},
         {225, 45, 150, 90}},
        {"partly off the desktop",
         {90, 70, 30, 30},
         {0, 0, 100, 80},
         {200, 160},
         {180, 140, 20, 20}},
        {"no desktop known", {10, 20, 30, 40}, {}, {100, 80}, {10, 20, 30, 40}},
        {"no area: all of it", {}, {0, 0, 100, 80}, {200, 160}, {0, 0, 200, 160}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velora::ScreenshotCrop(c.area, c.desktop, c.picture), c.crop) << c.name;
}

// A picture of the whole desktop at its scale: one pixel a colour of its own.
QImage DesktopPicture(const QSize& size) {
    // The colour of a pixel is its own position, so a crop off by a single pixel is noticed.
    // Positions fit a byte only below 256, and larger pictures would repeat their colours.
    QImage shot(size, QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            shot.setPixel(x, y, qRgb(x, y, 77));
    return shot;
}

// The overlay's snapshot: non-interactive, cut to the area at the desktop's
// scale (its pixels kept, its size in the area's units), the portal's file removed.
TEST_F(WaylandCapture, ScreenshotPortalGivesTheArea) {
    QTemporaryDir pictures;
    portal.screenshotFile = pictures.filePath(QStringLiteral("Screenshot.png"));
    StartPortal();
    struct Case {
        const char* name;
        QRect desktop;
        qreal scale;
    };
    const Case cases[] = {
        {"scale 1", {0, 0, 100, 80}, 1.0},
        {"scale 2, desktop left of the origin", {-40, 0, 100, 80}, 2.0},
        {"scale 1.5", {0, 0, 100, 80}, 1.5},
    };
    const QRect area(10, 20, 30, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shot = DesktopPicture(c.desktop.size() * c.scale);
        // Written anew for every case, since a successful snapshot removes the file.
        ASSERT_TRUE(shot.save(portal.screenshotFile));
        QString error;
        const QImage part = velora::PortalScreenshot(area, c.desktop, &error, client);
        ASSERT_FALSE(part.isNull()) << qPrintable(error);
        // For the second case (10 + 40, 20 - 0) * 2 = (100, 40): a desktop that begins left of the
        // origin moves the crop to the right.
        const QPoint origin = (area.topLeft() - c.desktop.topLeft()) * c.scale;
        EXPECT_EQ(part.size(), area.size() * c.scale);
        // The pixels stay at full resolution and the ratio carries the scale. At scale 2 the part
        // has 60 x 80 pixels but still counts as 30 x 40 in the area's units.
        EXPECT_EQ(part.devicePixelRatio(), c.scale);
        EXPECT_EQ(part.deviceIndependentSize(), QSizeF(area.size()));
        EXPECT_EQ(part.pixel(0, 0), shot.pixel(origin));
        const QPoint last(part.width() - 1, part.height() - 1);
        // Together with the first pixel this rules out a part that begins rightly but was
        // resampled or cut differently towards its end.
        EXPECT_EQ(part.pixel(last), shot.pixel(origin + last));
        EXPECT_FALSE(QFile::exists(portal.screenshotFile));
    }
    std::lock_guard lock(portal.mutex);
    // Compared with a QVariant so that a missing option fails as well; toBool() would turn it into
    // false and hide it.
    EXPECT_EQ(portal.screenshotOptions.value(QStringLiteral("interactive")), QVariant(false));
}

TEST_F(WaylandCapture, ScreenshotWithoutPortalOrBackendSaysWhy) {
    QString error;
    // StartPortal has not been called yet, so nobody on the bus owns the portal's name.
    EXPECT_TRUE(velora::PortalScreenshot(QRect(0, 0, 10, 10), QRect(), &error, client).isNull());
    EXPECT_EQ(error, velora::NoPortalText());
    // The portal runs, but its only backend has no Screenshot (wlr alone).
    portal.offerScreenshot = false;
    StartPortal();
    EXPECT_TRUE(velora::PortalScreenshot(QRect(0, 0, 10, 10), QRect(), &error, client).isNull());
    EXPECT_EQ(error, velora::NoScreenshotBackendText());
}

// The UI thread never waits for the portal: its timers keep firing while
// the desktop takes its time, and the picture comes afterwards, on it.
TEST_F(WaylandCapture, SnapshotComesLaterWhileTheUiThreadRuns) {
    QTemporaryDir pictures;
    const QImage shot = DesktopPicture(QSize(100, 80));
    portal.screenshotFile = pictures.filePath(QStringLiteral("Screenshot.png"));
    ASSERT_TRUE(shot.save(portal.screenshotFile));
    // Set before the portal starts, so the answer cannot slip out before the test has looked at
    // the waiting state.
    portal.Hold(QStringLiteral("Screenshot"));
    StartPortal();

    velora::ScreenshotRequest request(client);
    QImage picture;
    QString error;
    bool heard = false, onUiThread = false;
    request.Start(QRect(10, 20, 30, 40), QRect(0, 0, 100, 80),
                  [&](const QImage& p, const QString& e) {
                      picture = p;
                      error = e;
                      heard = true;
                      onUiThread = QThread::currentThread() == qApp->thread();
                  });
    // Start must return before it calls back, even if the result could be had quickly.
    EXPECT_FALSE(heard);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    // Ten ticks of a 10 ms timer can only come from a running event loop, so together with the
    // held request they show that the wait does not block this thread.
    ASSERT_TRUE(RunLoopUntil(
        [&] { return portal.Holding(QStringLiteral("Screenshot")) && ticks >= 10; }, 5000));
    EXPECT_FALSE(heard);
    portal.Release(QStringLiteral("Screenshot"));
    ASSERT_TRUE(RunLoopUntil([&] { return heard; }, 5000));
    EXPECT_TRUE(onUiThread);
    ASSERT_FALSE(picture.isNull()) << qPrintable(error);
    EXPECT_EQ(picture.size(), QSize(30, 40));
    EXPECT_EQ(picture.pixel(0, 0), shot.pixel(10, 20));
}

// The overlay's hook says why a snapshot cannot be had, once, after the
// overlay has heard that no picture comes.
TEST_F(WaylandCapture, SnapshotLaterSaysWhyNot) {
    struct Case {
        const char* name;
        bool portalRuns;
        bool answered;
        QString error;
    };
    // The first case needs the bus without a portal and so precedes StartPortal. The last one
    // leaves the request held, which would spoil any case placed after it.
    const Case cases[] = {
        {"no portal", false, true, velora::NoPortalText()},
        {"refused", true, true, velora::ScreenshotRefusedText()},
        {"no answer", true, false, velora::ScreenshotTimeoutText()},
    };
    portal.screenshotResponse = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portalRuns && !portalThread.isRunning())
            StartPortal();
        if (!c.answered)
            portal.Hold(QStringLiteral("Screenshot"));
        QStringList heard;
        bool done = false;
        // Starts as a real picture, so a null one afterwards proves that the callback delivered
        // it.
        QImage picture(1, 1, QImage::Format_RGB32);
        // The failure handler notes whether the overlay had been told first; called before that,
        // it records "too early" and the comparison fails. The 500 lets the unanswered case run
        // into its timeout text well within the 5 seconds given to the loop below.
        velora::LaterGrab grab = velora::PortalGrabLater(
            [&](const QString& error) { heard << (done ? error : QStringLiteral("too early")); },
            {}, client, 500);
        grab(QRect(0, 0, 10, 10), [&](const QImage& p) {
            picture = p;
            done = true;
        });
        EXPECT_TRUE(RunLoopUntil([&] { return !heard.isEmpty(); }, 5000));
        EXPECT_TRUE(picture.isNull());
        EXPECT_EQ(heard, QStringList{c.error});
    }
}

// A snapshot waits as long as the desktop's request is open: held past the
// moment a silent snapshot would have come, the user hears what is asked,
// then gets the picture; a portal that leaves the bus meanwhile ends the wait
// with words about a snapshot.
TEST_F(WaylandCapture, SnapshotWaitsForTheUsersAnswer) {
    QTemporaryDir pictures;
    portal.screenshotFile = pictures.filePath(QStringLiteral("Screenshot.png"));
    StartPortal();
    struct Case {
        const char* name;
        bool portalLeaves;
    };
    // "portal gone" comes last because the name it gives up is not claimed again.
    for (const Case& c : {Case{"answered", false}, Case{"portal gone", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DesktopPicture(QSize(100, 80)).save(portal.screenshotFile));
        // Repeated in each pass, since Release in the previous one removed the hold.
        portal.Hold(QStringLiteral("Screenshot"));
        QStringList notes, failures;
        QImage picture;
        bool done = false;
        velora::LaterGrab grab =
            velora::PortalGrabLater([&](const QString& error) { failures << error; },
                                    [&](const QString& note) { notes << note; }, client);
        grab(QRect(0, 0, 10, 10), [&](const QImage& p) {
            picture = p;
            done = true;
        });
        // The note comes only after the request has been open for the time AskingAfterMs() names,
        // so the limit is built on that value and follows it when it changes.
        ASSERT_TRUE(RunLoopUntil([&] { return !notes.isEmpty(); },
                                 velora::ScreenshotRequest::AskingAfterMs() + 5000));
        EXPECT_EQ(notes, QStringList{velora::ScreenshotAskingText()});
        EXPECT_FALSE(done);
        if (c.portalLeaves)
            portalConn.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        else
            portal.Release(QStringLiteral("Screenshot"));
        ASSERT_TRUE(RunLoopUntil([&] { return done; }, 5000));
        // A portal that left gives a null picture, a late answer gives a real one; either way the
        // overlay hears exactly what it waits for and is not left hanging.
        EXPECT_EQ(picture.isNull(), c.portalLeaves);
        EXPECT_EQ(notes.size(), 1);
        if (c.portalLeaves) {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures[0], velora::ScreenshotFailedText(QStringLiteral(
                                       "the desktop portal stopped before it answered")));
            // The same loss of the portal can end a screen sharing, so this guards against that
            // wording reaching a user who only wanted a snapshot.
            EXPECT_FALSE(failures[0].contains(QLatin1String("share")));
        } else {
            EXPECT_TRUE(failures.isEmpty());
        }
    }
}

// Nothing has started the portal yet in this session: the bus starts it when
// asked. The program's probe hears it without waiting, and a snapshot comes.
class NotYetRunningPortal : public WaylandCapture {
  protected:
    void SetUp() override {
        WaylandCapture::SetUp();
        // GTEST_SKIP in the base class only returns from that function, so the skip has to be
        // asked for here before work goes on without a bus.
        if (IsSkipped())
            return;
        ASSERT_TRUE(daemons.MakePortalActivatable());
        // The timer fires only while an event loop runs. Tests of this class therefore have to
        // wait with RunLoopUntil; a blocking wait would keep the portal from ever being served.
        QObject::connect(&serve, &QTimer::timeout, [this] {
            if (!portalThread.isRunning() && QFile::exists(daemons.Activated()))
                StartPortal();
        });
        serve.start(5);
    }
    QTimer serve; // serves the portal's name once the bus has started its program
};

TEST_F(NotYetRunningPortal, ProbeStartsItAndAnswersLater) {
    QObject context;
    std::optional<velora::PortalAnswer::Status> heard;
    velora::AskPortalPresence(client, QStringLiteral("org.freedesktop.portal.ScreenCast"), &context,
                              [&](velora::PortalAnswer::Status s) { heard = s; });
    // Still empty right after the call: the probe must not wait for a service that has yet to be
    // started.
    EXPECT_FALSE(heard.has_value());
    ASSERT_TRUE(RunLoopUntil([&] { return heard.has_value(); }, 20000));
    EXPECT_EQ(*heard, velora::PortalAnswer::Ok);
    // The marker is written by the program the bus launched, so the answer did come from a portal
    // started on demand.
    EXPECT_TRUE(QFile::exists(daemons.Activated()));
}

TEST_F(NotYetRunningPortal, SnapshotStartsIt) {
    QTemporaryDir pictures;
    portal.screenshotFile = pictures.filePath(QStringLiteral("Screenshot.png"));
    ASSERT_TRUE(DesktopPicture(QSize(100, 80)).save(portal.screenshotFile));
    velora::ScreenshotRequest request(client);
    QImage picture;
    QString error;
    bool heard = false;
    request.Start(QRect(10, 20, 30, 40), QRect(0, 0, 100, 80),
                  [&](const QImage& p, const QString& e) {
                      picture = p;
                      error = e;
                      heard = true;
                  });
    // The longer limit covers the launch of the program, the polling for its marker and the
    // portal's start on top of the snapshot itself.
    ASSERT_TRUE(RunLoopUntil([&] { return heard; }, 20000));
    EXPECT_FALSE(picture.isNull()) << qPrintable(error);
}

// A picture through the recorder waits for the user's consent without
// holding up the UI thread, then comes from the shared screen; a refusal
// says why. Asked without waiting, nothing can be had yet.
TEST_F(WaylandCapture, PictureWaitsForConsentWithoutBlocking) {
    if (!StartPipeWire())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    TestSource source(daemons.ConnectPipeWire(), SPA_VIDEO_FORMAT_BGRx);
    portal.node = source.Node();
    portal.pipeWireFd = [this] { return daemons.ConnectPipeWire(); };
    StartPortal();
    QTemporaryDir dir;
    SilentTarget target;
    const auto store = CPortalMirror::TokenStore{[] { return QString(); }, [](const QString&) {}};
    struct Case {
        const char* name;
        uint response;
        int result;
        QString why;
    };
    const Case cases[] = {
        {"shared", 0, 0, QString()},
        {"refused", 1, -3, velora::ConsentRefusedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(portal.mutex);
            portal.startResponse = c.response;
        }
        portal.Hold(QStringLiteral("Start"));
        auto engine = std::make_unique<CPortalMirror>(client, store);
        // rec takes over the engine, so this plain pointer is good only as long as rec lives, that
        // is to the end of this pass.
        CPortalMirror* mirror = engine.get();
        PictureRecorder rec(&target, std::move(engine));
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".bmp"));

        const auto sessions = [this] {
            std::lock_guard lock(portal.mutex);
            return portal.calls.count(QStringLiteral("CreateSession"));
        };
        const qsizetype before = sessions();
        // Without a callback the call cannot wait for consent: it fails at once, and the unchanged
        // number of sessions shows that it did not bring up a dialog either.
        EXPECT_EQ(rec.CapturePicture(file), -3);
        EXPECT_EQ(sessions(), before);

        // A value that neither case expects, so a callback that does not deliver its result is
        // noticed.
        int result = 1;
        QString why;
        bool heard = false;
        rec.CapturePicture(file, [&](int r, const QString& w) {
            result = r;
            why = w;
            heard = true;
        });
        EXPECT_FALSE(heard);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        ASSERT_TRUE(RunLoopUntil(
            [&] { return portal.Holding(QStringLiteral("Start")) && ticks >= 10; }, 5000));
        EXPECT_FALSE(heard);
        portal.Release(QStringLiteral("Start"));
        ASSERT_TRUE(RunLoopUntil([&] { return heard; }, 15000));
        EXPECT_EQ(result, c.result) << qPrintable(why);
        EXPECT_EQ(why, c.why);
        if (c.result == 0) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const std::vector<std::uint8_t> dib = DibFromBmpBytes(f.readAll());
            // A 40-byte header and then 64 * 40 * 3 = 7680 bytes, 7720 in all. Rows of 192 bytes
            // are already a multiple of 4, so the bitmap adds no padding.
            ASSERT_EQ(dib.size(), std::size_t(40 + kW * kH * 3));
            // Bitmap rows are stored from the bottom up, hence the last argument.
            EXPECT_TRUE(FrameShowsTestPicture(dib.data() + 40, kW * 3, {}, true));
        }
        EXPECT_EQ(mirror->IsAttached(), 0); // no recording runs: the screen is not kept
    }
}

} // namespace

// Each byte order into blue, green, red, for rectangles of odd and even
// widths at odd places: every pixel of the rectangle right, nothing around
// it touched.
TEST(ConvertToBgr24, WritesTheRectangleOnly) {
    struct Layout {
        StreamPixels pixels;
        int bpp;
        bool redFirst;
    };
    const Layout layouts[] = {{StreamPixels::BGRx, 4, false}, {StreamPixels::BGRA, 4, false},
                              {StreamPixels::RGBx, 4, true},  {StreamPixels::RGBA, 4, true},
                              {StreamPixels::RGB, 3, true},   {StreamPixels::BGR, 3, false}};
    // Widths of 1, 2, 3, 7 and 13 at odd and even columns reach both the grouped and the left-over
    // pixels of a loop that handles several at a time. The last rectangle is the whole picture.
    const QRect rects[] = {{0, 0, 1, 1}, {3, 1, 2, 2}, {1, 2, 3, 1}, {5, 0, 7, 3}, {0, 0, 13, 4}};
    constexpr int w = 13, h = 4;
    constexpr std::uint8_t kCanary = 0xEE;
    for (const Layout& l : layouts) {
        // 13 * 4 + 5 = 57 or 13 * 3 + 5 = 44 bytes a row: source rows need be neither packed nor
        // aligned.
        const int stride = w * l.bpp + 5;
        std::vector<std::uint8_t> src(std::size_t(stride) * h, 0x11);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The largest values are 85 for blue, 29 for green and 129 for red, so none can be
                // mistaken for the canary 0xEE, which is 238.
                std::uint8_t* p = src.data() + y * stride + x * l.bpp;
                p[l.redFirst ? 2 : 0] = std::uint8_t(x * 7 + 1);      // blue
                p[1] = std::uint8_t(y * 9 + 2);                       // green
                p[l.redFirst ? 0 : 2] = std::uint8_t(x * 3 + y + 90); // red
            }
        for (const QRect& r : rects) {
            SCOPED_TRACE(::testing::Message() << int(l.pixels) << " at " << r.x() << "," << r.y()
                                              << " " << r.width() << "x" << r.height());
            std::vector<std::uint8_t> dst(std::size_t(w) * 3 * h, kCanary);
            // Both pointers are the origins of the full pictures, not of the rectangle; the
            // function has to find x and y in each with that picture's own stride.
            ConvertToBgr24(src.data(), stride, l.pixels, dst.data(), w * 3, r.x(), r.y(), r.width(),
                           r.height());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = dst.data() + (y * w + x) * 3;
                    const bool inside = r.contains(x, y);
                    ASSERT_EQ(p[0], inside ? std::uint8_t(x * 7 + 1) : kCanary) << x << "," << y;
                    ASSERT_EQ(p[1], inside ? std::uint8_t(y * 9 + 2) : kCanary) << x << "," << y;
                    ASSERT_EQ(p[2], inside ? std::uint8_t(x * 3 + y + 90) : kCanary)
                        << x << "," << y;
                }
        }
    }
}

TEST(WaylandSession, FromEnvironment) {
    struct Case {
        const char* type;
        const char* display;
        bool wayland;
    };
    // A display name decides by itself, even against a type of "x11". An empty one counts as not
    // set, so "tty" with "" is no Wayland session.
    const Case cases[] = {{"x11", nullptr, false},      {"wayland", nullptr, true},
                          {nullptr, "wayland-0", true}, {"tty", "", false},
                          {nullptr, nullptr, false},    {"x11", "wayland-1", true}};
    for (const Case& c : cases) {
        // Stands in for getenv, so the test does not depend on the session it runs in. Any name
        // other than XDG_SESSION_TYPE gets the display value.
        const bool got = IsWaylandSession([&](const char* name) -> const char* {
            return std::strcmp(name, "XDG_SESSION_TYPE") == 0 ? c.type : c.display;
        });
        EXPECT_EQ(got, c.wayland) << (c.type ? c.type : "-") << " "
                                  << (c.display ? c.display : "-");
    }
}

namespace {

// A desktop's sound server: its outputs' monitors are no microphone; a
// source of its own is.
TEST_F(WaylandCapture, SoundServerWithoutSourcesHasNoMicrophone) {
    // The order is needed: the sound server uses the runtime folder and environment that
    // StartPipeWire prepares. When that fails, the second call is not made.
    if (!StartPipeWire() || !daemons.StartSoundServer())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    // An optional that holds false means that the server was asked and has no microphone, which is
    // not the same as an empty one.
    EXPECT_EQ(SoundServerHasMicrophone(), std::optional<bool>(false));
    EXPECT_FALSE(HasAudioInput());
    // The module normally makes an output; the media class turns it into a source, so the server
    // gains a microphone without hardware.
    ASSERT_TRUE(daemons.Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("media.class=Audio/Source/Virtual"),
                               QStringLiteral("sink_name=mic")}));
    EXPECT_EQ(SoundServerHasMicrophone(), std::optional<bool>(true));
    EXPECT_TRUE(HasAudioInput());
}

// What a recorder tells, in order.
class TellingTarget : public IVeloraTarget {
  public:
    // Guards heard, since a recorder may report from threads other than the test's.
    std::mutex mutex;
    QStringList heard;
    void PostMessage(unsigned, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard lock(mutex);
        heard << QStringLiteral("completion %1 %2").arg(wParam).arg(lParam);
    }
    void ShowMessageBox(const QString& text, const QString&, unsigned,
                        std::function<void(int)>) override {
        std::lock_guard lock(mutex);
        heard << QStringLiteral("box ") + text;
    }
    // Only the missing sound is kept; other kinds of notice are left out and so do not disturb the
    // exact list compared at the end.
    void Tell(const VeloraNotice& notice) override {
        std::lock_guard lock(mutex);
        if (notice.kind == VeloraNotice::Kind::NoSound)
            heard << QStringLiteral("no sound: ") + notice.why;
    }
};

// No microphone in the desktop's PipeWire: each recording of the shared
// screen runs on without sound (past the 3 s a silent microphone is given),
// the user hears so once, and nothing ends or starts by itself.
TEST_F(WaylandCapture, RecordingWithoutMicrophoneGoesOnWithoutSound) {
    if (!StartPipeWire() || !daemons.StartSoundServer())
        GTEST_SKIP() << qPrintable(daemons.skipReason);
    TestSource source(daemons.ConnectPipeWire(), SPA_VIDEO_FORMAT_BGRx);
    portal.node = source.Node();
    portal.pipeWireFd = [this] { return daemons.ConnectPipeWire(); };
    StartPortal();
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // An AVI with H.264, whose failure would offer the default compressor.
    ini.write(QStringLiteral("[CaptureSettings]\nFileFormat=AVI\nCaptureWidth=%1\n"
                             "CaptureHeight=%2\nCompfccHandler=%3\n")
                  .arg(kW)
                  .arg(kH)
                  .arg(MakeFourCC("H264"))
                  .toUtf8());
    // Closed before LoadSettings opens the file by name, so that it finds the whole text.
    ini.close();
    TellingTarget target;
    auto engine = std::make_unique<CPortalMirror>(
        client, CPortalMirror::TokenStore{[] { return QString(); }, [](const QString&) {}});
    CPortalMirror* mirror = engine.get();
    PictureRecorder rec(&target, std::move(engine));
    ASSERT_TRUE(rec.LoadSettings(ini.fileName()));
    rec.EnableAudioRecord(1);
    ASSERT_TRUE(rec.SetTempDir(dir.filePath(QStringLiteral("Temp"))));
    ASSERT_TRUE(rec.SetFinalDir(dir.filePath(QStringLiteral("CapMovie"))));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each recording shares the screen anew, as the program's do.
        std::atomic<bool> attached{false};
        // The callback sets the flag on success and failure alike; the StartCapture that follows
        // is what shows whether the screen is really shared.
        ASSERT_TRUE(mirror->AttachAsync([&](const QString&) { attached = true; }));
        ASSERT_TRUE(RunLoopUntil([&] { return attached.load(); }, 10000));
        ASSERT_TRUE(rec.StartCapture());
        // The condition never holds, so this simply runs the event loop for 3.6 seconds, long
        // enough to pass the 3 seconds given to a silent microphone.
        RunLoopUntil([] { return false; }, 3600);
        EXPECT_TRUE(rec.IsCapturing());
        EXPECT_TRUE(rec.GetLastWavName().isEmpty());
        rec.StopCapture();
        // The finished file is still being put together after StopCapture returns. Waiting for the
        // count to reach 0 keeps the next recording and the checks below from overtaking it.
        while (rec.GetMergeCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard lock(target.mutex);
    // The exact list says three things: the missing sound is told once for two recordings, both
    // end with a completion of their own, and no box appeared, such as an offer of another
    // compressor.
    EXPECT_EQ(target.heard,
              (QStringList{QStringLiteral("no sound: ") + QString::fromLatin1(kTextNoSoundDevice),
                           QStringLiteral("completion 1 0"), QStringLiteral("completion 1 0")}));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("CapMovie"))).entryList(QDir::Files).size(), 2);
}

} // namespace
