#ifndef PAVIX_TESTS_E2E_DESKTOP_SESSION_H
#define PAVIX_TESTS_E2E_DESKTOP_SESSION_H
// Real desktops for the end-to-end tests, each private to one test: a
// headless sway with XWayland, or an Xvfb of its own with openbox and, if
// asked, a tint2 panel. Where one cannot run here, Start says why (the test
// then skips with that reason) and returns false.
//
// Include it after the Qt headers: it brings in Xlib.
#include "E2ETestSupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

namespace e2e {

// A child in a process group of its own, so that what it starts (XWayland,
// the compositor's helpers) ends with it.
inline void StartGrouped(QProcess& p, const QString& program, const QStringList& args) {
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(program, args);
}

inline void KillGroup(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    const pid_t pid = static_cast<pid_t>(p.processId());
    ::kill(-pid, SIGTERM);
    if (!p.waitForFinished(3000)) {
        ::kill(-pid, SIGKILL);
        p.waitForFinished(3000);
    }
    ::kill(-pid, SIGKILL); // what outlived its parent
}

inline bool HaveProgram(const char* name) {
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

// The user the compositor runs as: sway refuses root, so a root test hands
// it to PAVIX_E2E_WAYLAND_USER or the first ordinary account.
inline QString CompositorUser() {
    if (::geteuid() != 0)
        return {};
    if (const QString named = qEnvironmentVariable("PAVIX_E2E_WAYLAND_USER"); !named.isEmpty())
        return named;
    ::setpwent();
    QString found;
    while (const passwd* pw = ::getpwent()) {
        if (pw->pw_uid >= 1000 && pw->pw_uid < 60000) {
            found = QString::fromLocal8Bit(pw->pw_name);
            break;
        }
    }
    ::endpwent();
    return found;
}

// A headless sway with XWayland. Environment() is what a program of the
// session needs: this sway's socket (absolute, so the program may keep a
// runtime folder of its own), its XWayland and the session type.
class SwaySession {
  public:
    SwaySession() { App(); }
    ~SwaySession() { KillGroup(m_compositor); }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // An output of size device pixels at an output scale: XWayland then has a
    // screen of size / scale that the compositor magnifies.
    bool Start(QSize size = {1024, 768}, int scale = 1) {
        m_scale = std::max(1, scale);
        for (const char* tool : {"sway", "Xwayland", "grim", "xhost"})
            if (!HaveProgram(tool))
                return Fail(std::string(tool) +
                            " is not installed (Debian: sway, xwayland, grim, x11-xserver-utils); "
                            "weston does not serve here, its desktop shell keeps override-redirect "
                            "X windows below fullscreen ones");
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        const QString user = CompositorUser();
        if (::geteuid() == 0 && user.isEmpty())
            return Fail("running as root with no ordinary user to run sway as");
        if (!user.isEmpty() && !HaveProgram("runuser"))
            return Fail("running as root without runuser to start sway as " + user.toStdString());
        // The compositor's user walks into the test folder, but lists nothing.
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0711);
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        if (!user.isEmpty()) {
            const passwd* pw = ::getpwnam(user.toLocal8Bit().constData());
            if (!pw || ::chown(runtime.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
                return Fail("cannot hand the runtime folder to " + user.toStdString());
        }
        ::chmod(runtime.toLocal8Bit().constData(), 0700);

        // XWayland starts on the first X client: this one lets the test's
        // user in (XWayland admits only the compositor's user) and tells the
        // display's name.
        const QString displayFile = runtime + QStringLiteral("/display");
        const passwd* self = ::getpwuid(::geteuid());
        if (!self)
            return Fail("this process's user has no name");
        const QByteArray me(self->pw_name);
        WriteFile(ConfigPath(),
                  "xwayland enable\noutput HEADLESS-1 resolution " +
                      QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) +
                      " scale " + QByteArray::number(m_scale) +
                      "\nexec sh -c \"xhost +si:localuser:" + me +
                      " >/dev/null && echo $DISPLAY > " + displayFile.toLocal8Bit() + "\"\n");
        ::chmod(ConfigPath().toLocal8Bit().constData(), 0644);

        QStringList args;
        if (!user.isEmpty())
            args << QStringLiteral("-u") << user << QStringLiteral("--");
        args << QStringLiteral("env") << QStringLiteral("-i")
             << QStringLiteral("PATH=") + qEnvironmentVariable("PATH")
             << QStringLiteral("HOME=") + runtime << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
             << QStringLiteral("WLR_BACKENDS=headless") << QStringLiteral("WLR_RENDERER=pixman")
             << QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1") << QStringLiteral("sway")
             << QStringLiteral("-c") << ConfigPath();
        m_compositor.setProcessChannelMode(QProcess::MergedChannels);
        m_compositor.setStandardOutputFile(Log());
        StartGrouped(m_compositor,
                     user.isEmpty() ? QStringLiteral("env") : QStringLiteral("runuser"),
                     user.isEmpty() ? args.mid(1) : args);
        if (!m_compositor.waitForStarted(5000))
            return Fail("sway does not start");
        QString display;
        const bool up = WaitFor(
            [&] {
                display = QString::fromLocal8Bit(ReadFile(displayFile)).trimmed();
                return !display.isEmpty() || m_compositor.state() == QProcess::NotRunning;
            },
            15000);
        QString socket;
        for (const QString& name :
             QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System))
            if (!name.endsWith(QLatin1String(".lock")))
                socket = runtime + QLatin1Char('/') + name;
        if (!up || display.isEmpty() || socket.isEmpty())
            return Fail("headless sway with XWayland does not come up here:\n" +
                        ReadFile(Log()).right(1500).toStdString());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        m_env.insert(QStringLiteral("DISPLAY"), display);
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return true;
    }

    const std::string& Why() const { return m_why; }
    QProcessEnvironment Environment() const { return m_env; }
    QString XDisplay() const { return m_env.value(QStringLiteral("DISPLAY")); }
    QString WaylandSocket() const { return m_env.value(QStringLiteral("WAYLAND_DISPLAY")); }
    QString Folder(const QString& name) const { return m_dir.filePath(name); }
    void KeepFolder() { m_dir.setAutoRemove(false); }

    // The whole output as the compositor shows it, in XWayland's pixels (a
    // scaled output magnifies them by whole pixels); null where none comes.
    QImage Screenshot() {
        const QString path = m_dir.filePath(QStringLiteral("screen.png"));
        QFile::remove(path);
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("grim"), {path});
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
            return {};
        }
        const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
        if (m_scale == 1 || shot.isNull())
            return shot;
        return shot.scaled(shot.size() / m_scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

  private:
    QString Log() const { return m_dir.filePath(QStringLiteral("sway.log")); }
    QString ConfigPath() const { return m_dir.filePath(QStringLiteral("sway.config")); }
    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_compositor;
    QProcessEnvironment m_env;
    std::string m_why;
    int m_scale = 1;
};

// Whether the window's _NET_WM_STATE lists the atom named state.
inline bool HasNetWmState(Display* display, Window window, const char* state) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    const Atom wanted = XInternAtom(display, state, False);
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
        XFree(data);
    }
    return found;
}

// A window property of 32-bit items (windows, cardinals).
inline std::vector<unsigned long> WindowProperty(Display* display, Window window, const char* name,
                                                 Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

// The whole root window.
inline QImage GrabRoot(Display* display) {
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out = QImage(reinterpret_cast<const uchar*>(image->data), w, h, image->bytes_per_line,
                        QImage::Format_RGB32)
                     .copy();
    XDestroyImage(image);
    return out;
}

// A window of the program under test: its id and place on the root.
struct XWin {
    Window id = 0;
    QRect rect; // root coordinates
    bool operator==(const XWin& o) const { return id == o.id; }
};

// Share of the pixels of rect (clipped to both pictures) that are equal.
inline double SameShare(const QImage& a, const QImage& b, const QRect& rect) {
    const QRect r = rect & a.rect() & b.rect();
    if (r.isEmpty())
        return 0;
    long same = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            same += (a.pixel(x, y) & 0xFFFFFFu) == (b.pixel(x, y) & 0xFFFFFFu);
    return double(same) / (double(r.width()) * r.height());
}

inline void CollectWindows(Display* display, Window parent, unsigned long pid, int depth,
                           std::vector<XWin>& out) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        const std::vector<unsigned long> owner =
            WindowProperty(display, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (!owner.empty() && owner[0] == pid) {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, children[i], DefaultRootWindow(display), 0, 0, &x, &y,
                                  &child);
            out.push_back({children[i], QRect(x, y, a.width, a.height)});
        } else if (depth < 2) {
            CollectWindows(display, children[i], pid, depth + 1, out);
        }
    }
    if (children)
        XFree(children);
}

// The root's child that holds the window (its frame, or itself); 0 once gone.
inline Window TopLevelOf(Display* display, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

// The viewable windows of a process, top-level or just below a frame.
inline std::vector<XWin> WindowsOf(Display* display, unsigned long pid) {
    std::vector<XWin> out;
    CollectWindows(display, DefaultRootWindow(display), pid, 0, out);
    return out;
}

// What the window itself shows. XWayland keeps each window's picture of its
// own; an Xvfb has only the screen's.
inline QImage OwnPicture(Display* display, const XWin& w) {
    XImage* image = XGetImage(display, w.id, 0, 0, unsigned(w.rect.width()),
                              unsigned(w.rect.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(w.rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return out;
}

// An Xvfb of its own on a display number nothing uses (no socket, no lock
// file; Xvfb's own lock settles a race with another test), openbox on it and,
// with a panel, tint2 showing only a task bar at the bottom.
class XDesktopSession {
  public:
    XDesktopSession() { App(); }
    ~XDesktopSession() {
        if (m_display)
            XCloseDisplay(m_display);
        KillGroup(m_panel);
        KillGroup(m_wm);
        KillGroup(m_server);
    }
    XDesktopSession(const XDesktopSession&) = delete;
    XDesktopSession& operator=(const XDesktopSession&) = delete;

    // Without a window manager (bare), only the server runs.
    bool Start(QSize size, bool panel, bool bare = false) {
        for (const char* tool : {"Xvfb", "openbox"})
            if (!HaveProgram(tool) && !(bare && std::string(tool) == "openbox"))
                return Fail(std::string(tool) + " is not installed (Debian: xvfb, openbox)");
        if (panel && !HaveProgram("tint2"))
            return Fail("tint2 is not installed (Debian: tint2)");
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        if (!StartServer(size))
            return false;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        m_env.insert(QStringLiteral("DISPLAY"), m_name);
        // No user configuration of the window manager or the panel applies.
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        if (bare)
            return true;

        m_wm.setProcessEnvironment(m_env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.setStandardOutputFile(m_dir.filePath(QStringLiteral("openbox.log")));
        StartGrouped(m_wm, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!WaitFor([this] { return WindowManagerUp() || m_wm.state() == QProcess::NotRunning; },
                     10000) ||
            !WindowManagerUp())
            return Fail("openbox does not come up:\n" + Log("openbox.log"));
        if (panel && !StartPanel(size))
            return false;
        return true;
    }

    const std::string& Why() const { return m_why; }
    Display* X() const { return m_display; }
    QProcessEnvironment Environment() const { return m_env; }
    QString Folder(const QString& name) const { return m_dir.filePath(name); }
    void KeepFolder() { m_dir.setAutoRemove(false); }
    // The panel's place on the screen (empty without one).
    QRect PanelRect() const { return m_panelRect; }
    // The work area the window manager gives.
    QRect WorkArea() const {
        const std::vector<unsigned long> area =
            WindowProperty(m_display, DefaultRootWindow(m_display), "_NET_WORKAREA", XA_CARDINAL);
        if (area.size() < 4)
            return {};
        return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
    }
    QImage Screenshot() { return GrabRoot(m_display); }

  private:
    static bool DisplayFree(int n) {
        return !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
               !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n));
    }

    bool StartServer(QSize size) {
        const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
        for (int n = 140, tries = 0; n < 400 && tries < 8; ++n) {
            if (!DisplayFree(n))
                continue;
            ++tries;
            m_name = QStringLiteral(":%1").arg(n);
            m_server.setProcessChannelMode(QProcess::MergedChannels);
            m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("xvfb.log")));
            StartGrouped(m_server, QStringLiteral("Xvfb"),
                         {m_name, QStringLiteral("-screen"), QStringLiteral("0"), screen,
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("+extension"), QStringLiteral("XTEST"),
                          QStringLiteral("+extension"), QStringLiteral("DAMAGE")});
            if (!m_server.waitForStarted(5000))
                return Fail("Xvfb does not start");
            // Up once it answers; gone at once when another server took the number.
            WaitFor(
                [this] {
                    if (m_server.state() == QProcess::NotRunning)
                        return true;
                    m_display = XOpenDisplay(m_name.toLocal8Bit().constData());
                    return m_display != nullptr;
                },
                10000);
            if (m_display)
                return true;
            KillGroup(m_server);
        }
        return Fail("no Xvfb came up on a free display:\n" + Log("xvfb.log"));
    }

    bool WindowManagerUp() {
        const std::vector<unsigned long> check = WindowProperty(
            m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return !check.empty() && check[0] != 0;
    }

    bool StartPanel(QSize size) {
        const QString rc = m_dir.filePath(QStringLiteral("tint2rc"));
        // Only a task bar, so that its pixels change only with its entries.
        WriteFile(rc, "panel_items = T\npanel_size = 100% 30\npanel_position = bottom center "
                      "horizontal\npanel_layer = top\nstrut_policy = follow_size\n"
                      "panel_background_id = 1\nwm_menu = 0\n"
                      "rounded = 0\nborder_width = 0\nbackground_color = #202020 100\n"
                      "border_color = #000000 0\n"
                      "rounded = 0\nborder_width = 1\nbackground_color = #4060C0 100\n"
                      "border_color = #FFFFFF 100\n"
                      "taskbar_mode = single_desktop\ntask_background_id = 2\n"
                      "task_active_background_id = 2\ntask_icon = 0\ntask_text = 1\n"
                      "task_maximum_size = 150 30\ntask_font_color = #FFFFFF 100\n");
        m_panel.setProcessEnvironment(m_env);
        m_panel.setProcessChannelMode(QProcess::MergedChannels);
        m_panel.setStandardOutputFile(m_dir.filePath(QStringLiteral("tint2.log")));
        StartGrouped(m_panel, QStringLiteral("tint2"), {QStringLiteral("-c"), rc});
        // Up once the window manager has taken its strut off the work area.
        if (!WaitFor(
                [&] {
                    return WorkArea().height() == size.height() - 30 ||
                           m_panel.state() == QProcess::NotRunning;
                },
                10000) ||
            WorkArea().height() != size.height() - 30)
            return Fail("tint2 does not come up:\n" + Log("tint2.log"));
        m_panelRect = QRect(0, size.height() - 30, size.width(), 30);
        QThread::msleep(300); // its first paint
        return true;
    }

    std::string Log(const char* name) const {
        return ReadFile(m_dir.filePath(QLatin1String(name))).right(1500).toStdString();
    }
    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    QTemporaryDir m_dir;
    QString m_name;
    Display* m_display = nullptr;
    QProcess m_server, m_wm, m_panel;
    QProcessEnvironment m_env;
    QRect m_panelRect;
    std::string m_why;
};

} // namespace e2e

#endif
