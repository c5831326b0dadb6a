// The tablet on a desktop with a window manager (openbox on an Xvfb of its
// own, whose display number Xvfb picks itself): it stays reachable above
// pavix's topmost and full-screen windows, and a touch on its dark area does
// not chase the pointer that pavix moves. Skipped, saying why, where Xvfb or
// openbox is missing.
#include "RawMouse.h"
#include "TabletTestSupport.h"
#include "TabletWindow.h"

#include <QCheckBox>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using tablet::test::WaitFor;

// Starts an X server and a window manager once for the program, shows the tablet there among plain
// X windows that pass for pavix's, and asks the server what is on top. Desktop::Get() has to run
// before the QApplication is made, because it sets the display and the Qt platform. A local socket
// takes the simulator's place: each line received is stored in m_lines and handed to m_onLine,
// through which the pointer test plays pavix. X errors are swallowed, since a window may vanish
// between being listed and being queried, and Xlib's default handler would end the program.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// Xvfb and openbox for the whole test program; the application connects to
// them, so they start before it.
class Desktop {
  public:
    // The first call starts both programs and later calls reuse the outcome, a failure included.
    // The destructor runs at program exit.
    static Desktop& Get() {
        static Desktop desktop;
        return desktop;
    }
    const QString& Problem() const { return m_problem; }
    Display* X() const { return m_x; }

    ~Desktop() {
        if (m_x)
            XCloseDisplay(m_x);
        // The window manager is a client of the server, so it is stopped first. Each gets up to 3
        // s to finish.
        for (QProcess* p : {&m_wm, &m_server})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(3000);
            }
    }

  private:
    Desktop() { m_problem = Start(); }

    // Returns an empty string once the window manager is in charge, otherwise the reason that
    // SetUp gives for skipping.
    QString Start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        if (openbox.isEmpty())
            return QStringLiteral("openbox is not installed (scripts/packages.d/tablet.txt)");
        // -displayfd: Xvfb takes a free display number and writes it on stdout.
        m_server.start(
            xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("+extension"), QStringLiteral("XTEST")});
        QByteArray number;
        // The number may arrive in pieces, so reading goes on until the newline, for at most 100
        // waits of 100 ms, about 10 s.
        for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start");
        // The output "99" with its newline becomes ":99".
        const QByteArray display = ':' + number.trimmed();
        // Set before openbox starts, which inherits it, and before the QApplication, which reads
        // it when it connects.
        setenv("DISPLAY", display.constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        XSetErrorHandler(&IgnoreXErrors);
        m_x = XOpenDisplay(display.constData());
        if (!m_x)
            return QStringLiteral("cannot reach Xvfb at ") + QString::fromLatin1(display);
        m_wm.setProgram(openbox);
        m_wm.setArguments({QStringLiteral("--sm-disable")});
        m_wm.start();
        // A window manager sets this property on the root window when it takes over. Polling for
        // it, for about 5 s, keeps the tests from mapping windows that nobody manages yet.
        const Atom check = XInternAtom(m_x, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_x, DefaultRootWindow(m_x), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
            // An absent property leaves data null and count 0, so both are checked.
            const bool managed = data && count == 1;
            if (data)
                XFree(data);
            if (managed)
                return {};
            if (m_wm.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not start");
            QThread::msleep(50);
        }
        return QStringLiteral("openbox did not take the screen");
    }

    QProcess m_server, m_wm;
    Display* m_x = nullptr;
    QString m_problem;
};

class TabletDesktopTest : public testing::Test {
  protected:
    void SetUp() override {
        Desktop& desktop = Desktop::Get();
        if (!desktop.Problem().isEmpty()) {
            std::printf("tablet desktop test skipped: %s\n", qPrintable(desktop.Problem()));
            GTEST_SKIP() << desktop.Problem().toStdString();
        }
        m_x = desktop.X();
        // Comes after Desktop::Get(), so that the application connects to the new server and not
        // to the display the program was started with.
        tablet::test::EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("sim"));
        // Listens before the window is made, so the window finds the socket when it connects.
        ASSERT_TRUE(m_sim.listen(path));
        QObject::connect(&m_sim, &QLocalServer::newConnection, [this] {
            QLocalSocket* client = m_sim.nextPendingConnection();
            QObject::connect(client, &QLocalSocket::readyRead, [this, client] {
                // One readyRead can stand for several lines, and a partial line stays in the
                // buffer until its end arrives.
                while (client->canReadLine()) {
                    m_lines.push_back(QString::fromUtf8(client->readLine()).trimmed());
                    if (m_onLine)
                        m_onLine(m_lines.back());
                }
            });
        });
        ASSERT_TRUE(m_raw.Open()) << m_raw.Problem().toStdString();
        m_window = std::make_unique<TabletWindow>(path, &m_raw);
        m_window->show();
        // Mapping is asynchronous: first the window manager has to list the window, then the
        // window has to show at its centre. A test that began earlier could mistake a late start
        // for being covered.
        ASSERT_TRUE(WaitFor([this] { return Managed(m_window->winId()); }));
        ASSERT_TRUE(WaitFor([this] { return OnTopAt(Centre()); }));
    }
    void TearDown() override {
        // The window goes first, while the raw mouse it points to and the socket it talks to still
        // exist.
        m_window.reset();
        // The list still holds dialogs a test has already destroyed. The errors for those end in
        // IgnoreXErrors.
        for (Window w : m_windows)
            XDestroyWindow(m_x, w);
        // m_x is null when SetUp skipped the test.
        if (m_x)
            XSync(m_x, False);
    }

    Atom A(const char* name) const { return XInternAtom(m_x, name, False); }

    bool Managed(WId window) const {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_x, DefaultRootWindow(m_x), A("_NET_CLIENT_LIST_STACKING"), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &after, &data);
        bool found = false;
        // Xlib hands out 32-bit property items as an array of long, 8 bytes each on 64-bit
        // systems, hence the cast to unsigned long. Without the property data is null and the loop
        // does not run.
        for (unsigned long i = 0; data && i < count; ++i)
            found = found || reinterpret_cast<unsigned long*>(data)[i] == window;
        if (data)
            XFree(data);
        return found;
    }

    QPoint Centre() const { return m_window->frameGeometry().center(); }

    // Whether what shows at a point of the screen is the tablet.
    bool OnTopAt(QPoint at) const {
        const Window root = DefaultRootWindow(m_x);
        Window top = None;
        int x, y;
        // Translating from the root to the root leaves the point unchanged but yields the root's
        // child that shows there, or None over the bare background.
        XTranslateCoordinates(m_x, root, root, at.x(), at.y(), &x, &y, &top);
        // The window manager may have put the tablet inside a frame, and then the root's child is
        // that frame and not the tablet. So the search climbs from the tablet through its parents
        // until it meets that child, or the root, which means something else is on top.
        for (Window w = m_window->winId(); w && w != root;) {
            if (w == top)
                return true;
            Window parent = None, rootReturn;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_x, w, &rootReturn, &parent, &children, &count))
                return false;
            // Just the parent is wanted, but XQueryTree allocates the list of children as well.
            if (children)
                XFree(children);
            w = parent;
        }
        return false;
    }

    // A window of pavix's as the window manager sees the calibration dialogs:
    // undecorated and kept on top, centred or over the whole screen.
    Window PavixWindow(QRect r) {
        XSetWindowAttributes a{};
        a.background_pixel = 0x808080;
        Window w = XCreateWindow(m_x, DefaultRootWindow(m_x), r.x(), r.y(), r.width(), r.height(),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &a);
        m_windows.push_back(w);
        char name[] = "pavix", klass[] = "Pavix";
        XClassHint hint{name, klass};
        XSetClassHint(m_x, w, &hint);
        XSizeHints size{};
        // Marks position and size as chosen by the user, which asks the window manager to keep
        // them instead of placing the window itself.
        size.flags = USPosition | USSize;
        size.x = r.x();
        size.y = r.y();
        size.width = r.width();
        size.height = r.height();
        XSetWMNormalHints(m_x, w, &size);
        // The state is written before the window is mapped, when the window manager reads it. For
        // a mapped window a change has to be requested with a message to the root.
        const Atom above = A("_NET_WM_STATE_ABOVE");
        // Format 32 takes its items as long, even where long has 64 bits, which suits both Atom
        // and the array below.
        XChangeProperty(m_x, w, A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        const long undecorated[5] = {2, 0, 0, 0, 0}; // Motif hints: decorations, none
        XChangeProperty(m_x, w, A("_MOTIF_WM_HINTS"), A("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(undecorated), 5);
        XMapWindow(m_x, w);
        XSync(m_x, False);
        return w;
    }

    Display* m_x = nullptr;
    QTemporaryDir m_dir;
    QLocalServer m_sim;
    std::vector<QString> m_lines;
    std::function<void(const QString&)> m_onLine;
    tablet::RawMouse m_raw;
    std::unique_ptr<TabletWindow> m_window;
    std::vector<Window> m_windows;
};

TEST_F(TabletDesktopTest, StaysAboveTheCalibrationDialogsWhileKeptOnTop) {
    const int width = DisplayWidth(m_x, 0), height = DisplayHeight(m_x, 0);
    // On the 1280x1024 screen the first dialog lies at (1280 - 698) / 2 = 291 and (1024 - 452) / 2
    // = 286, so it is centred.
    const struct {
        const char* what;
        QRect place;
    } dialogs[] = {
        {"the touch pad dialog, kept on top", {(width - 698) / 2, (height - 452) / 2, 698, 452}},
        {"the touch board dialog, over the whole screen", {0, 0, width, height}},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.what);
        const Window w = PavixWindow(dialog.place);
        ASSERT_TRUE(WaitFor([&] { return Managed(w); }));
        // Both conditions have to hold at once: the tablet may show on top before the dialog has
        // been raised, and the recorded window alone does not prove that the tablet can be seen.
        EXPECT_TRUE(WaitFor([&] { return OnTopAt(Centre()) && m_window->StaysAbove() == w; }))
            << "the dialog covers the tablet; on top: " << OnTopAt(Centre()) << ", stays above "
            << m_window->StaysAbove() << " not " << w;
        // Back to 0 before the next round, so the second dialog starts without a current choice.
        XDestroyWindow(m_x, w);
        XSync(m_x, False);
        EXPECT_TRUE(WaitFor([&] { return m_window->StaysAbove() == 0; }))
            << "still transient for a dialog that is gone";
    }

    // Without Keep on top the dialog may cover it.
    m_window->findChild<QCheckBox*>()->setChecked(false);
    // Covers the whole screen, so it hides the tablet's centre wherever the tablet was placed.
    const Window w = PavixWindow({0, 0, width, height});
    ASSERT_TRUE(WaitFor([&] { return Managed(w) && !OnTopAt(Centre()); }));
    EXPECT_EQ(m_window->StaysAbove(), 0u);
}

TEST_F(TabletDesktopTest, ATouchOnTheDarkAreaDoesNotChaseThePointerPavixMoves) {
    // pavix as the touch pad calibrated over the whole screen: every sample
    // with the pen down puts the pointer where the pen points.
    const int width = DisplayWidth(m_x, 0), height = DisplayHeight(m_x, 0);
    // Scales pen units to pixels: 0 gives the first column and kMaxX the last, width - 1 = 1279.
    // The integer division drops the fraction, so the final check uses the same function and can
    // compare exactly.
    auto screenPoint = [&](int x, int y) {
        return QPoint(x * (width - 1) / tablet::kMaxX, y * (height - 1) / tablet::kMaxY);
    };
    m_onLine = [&](const QString& line) {
        const QStringList w = line.split(QLatin1Char(' '));
        // A pad line has five words, with x and y in the third and fourth and the flags last. Bit
        // 0 of the flags is the pen being down, so hovering samples do not move the pointer.
        if (w.size() == 5 && w[0] == QLatin1String("pad") && (w[4].toInt() & 1)) {
            const QPoint at = screenPoint(w[2].toInt(), w[3].toInt());
            // Screen -1 means the one the pointer is on. The move is flushed without waiting for a
            // reply, as this runs inside the socket's callback.
            XTestFakeMotionEvent(m_x, -1, at.x(), at.y(), CurrentTime);
            XFlush(m_x);
        }
    };
    QWidget* pad = m_window->findChild<QWidget*>(QStringLiteral("pad"));
    ASSERT_NE(pad, nullptr);
    const QPoint press = pad->mapToGlobal(QPoint(pad->width() / 3, pad->height() / 3));
    XTestFakeMotionEvent(m_x, -1, press.x(), press.y(), CurrentTime);
    XSync(m_x, False);
    // The condition is never true, so this simply runs the event loop for 100 ms and the window
    // can take in the new pointer position before the press.
    WaitFor([] { return false; }, 100);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XSync(m_x, False);
    // If the pen followed these moves, each new sample would move the pointer again, and that
    // motion would move the pen further.
    for (int i = 0; i < 10; ++i) { // pavix's moves and the hand's through XTest alike
        WaitFor([] { return false; }, 20);
        XTestFakeRelativeMotionEvent(m_x, 3, 2, CurrentTime);
        XSync(m_x, False);
    }
    // Time for the repeated samples to put the pointer back after the last relative move, while
    // the pen is still down.
    WaitFor([] { return false; }, 200);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    // Samples with the pen down end in 1, so a last line ending in 0 shows that the lift has
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return !m_lines.empty() && m_lines.back().endsWith(" 0"); }));

    // A still pen repeats the same line, so distinct lines are collected: more than one means that
    // the pen moved.
    QStringList touched;
    for (const QString& line : m_lines)
        if (line.endsWith(QLatin1String(" 1")) && !touched.contains(line))
            touched << line;
    ASSERT_FALSE(touched.isEmpty());
    EXPECT_EQ(touched.size(), 1) << "the pen ran off: "
                                 << touched.join(QLatin1String(", ")).toStdString();
    const QStringList first = touched.front().split(QLatin1Char(' '));
    const QPoint expected = screenPoint(first[2].toInt(), first[3].toInt());
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(QPoint(x, y), expected) << "the pointer is not where the touch put it";
}

} // namespace
