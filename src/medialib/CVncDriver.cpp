/*
 * Mirrors the X server's root window into a shared-memory image that the server fills itself, and
 * gives callers the address of those pixels. Attach opens a connection and builds the frame
 * buffer, Open publishes its address and stride, Escape turns change tracking on or off, and
 * Refresh reads either the bounding box of what changed or the whole screen. The public calls that
 * touch this state take m_mutex, and the private helpers expect it to be held already. X errors on
 * these connections are counted in one process-wide book instead of ending the process.
 */
#include "medialib/CVncDriver.h"

#include "medialib/Guarded.h"
#include "medialib/MediaLog.h"
#include "medialib/MirrorProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

namespace {

// Errors on our own connections (a read racing a screen resize) must not end
// the process, which is what Xlib's default handler does; errors on other
// connections go to whoever handled them before.
struct OurDisplay {
    Display* dpy;
    int errors; // errors seen on it so far
};
// Xlib has one error handler per process, so all attached connections share this book.
struct ErrorBook {
    std::vector<OurDisplay> displays;
    XErrorHandler previous = nullptr;
    bool installed = false;
};
Guarded<ErrorBook> g_errors;

int OnXError(Display* dpy, XErrorEvent* ev) {
    XErrorHandler previous = nullptr;
    const bool ours = g_errors.With([&](ErrorBook& book) {
        previous = book.previous;
        for (OurDisplay& d : book.displays)
            if (d.dpy == dpy) {
                ++d.errors;
                return true;
            }
        return false;
    });
    // The earlier handler is called down here, after With has returned, so foreign code does not
    // run in the middle of an access to the book.
    if (ours)
        return 0;
    return previous ? previous(dpy, ev) : 0;
}

void Adopt(Display* dpy) {
    auto book = g_errors.Lock();
    // Installed once and left in place by Release; installing it a second time would make OnXError
    // its own predecessor and recurse without end.
    if (!book->installed) {
        book->previous = XSetErrorHandler(OnXError);
        book->installed = true;
    }
    book->displays.push_back({dpy, 0});
}

int ErrorsOn(Display* dpy) {
    auto book = g_errors.Lock();
    for (const OurDisplay& d : book->displays)
        if (d.dpy == dpy)
            return d.errors;
    return 0;
}

// Has to come before XCloseDisplay: a later connection may get the same address, and a stale entry
// would claim its errors.
void Release(Display* dpy) {
    auto book = g_errors.Lock();
    std::erase_if(book->displays, [dpy](const OurDisplay& d) { return d.dpy == dpy; });
}

// One shared-memory segment the server writes images into.
struct ShmBuffer {
    XShmSegmentInfo shm{};
    XImage* image = nullptr; // full-size image over the segment
};

// On failure each finished step is undone and b is left empty, so a non-null image marks a usable
// buffer. Pixels must be 32 bits wide because ReadRect copies 4 bytes for each.
bool MakeShmBuffer(Display* dpy, int width, int height, ShmBuffer& b) {
    const int screen = DefaultScreen(dpy);
    b.image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, nullptr, &b.shm, width,
                              height);
    bool ok = b.image && b.image->bits_per_pixel == 32;
    // shmat reports failure as -1, so presetting it lets the cleanup below tell whether there is a
    // mapping to detach.
    b.shm.shmaddr = reinterpret_cast<char*>(-1);
    if (ok) {
        b.shm.shmid =
            shmget(IPC_PRIVATE, std::size_t(b.image->bytes_per_line) * height, IPC_CREAT | 0600);
        ok = b.shm.shmid >= 0;
    }
    if (ok) {
        b.shm.shmaddr = b.image->data = static_cast<char*>(shmat(b.shm.shmid, nullptr, 0));
        b.shm.readOnly = False;
        ok = b.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &b.shm);
        // A server on another machine offers MIT-SHM but refuses the attach.
        XSync(dpy, False);
        // XShmAttach only queues its request. The XSync has made the server answer, so a refusal
        // is in the count by now.
        ok = ok && ErrorsOn(dpy) == 0;
        // Marked for removal now, so it cannot outlive us even after a crash.
        shmctl(b.shm.shmid, IPC_RMID, nullptr);
    }
    if (!ok) {
        if (b.shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(b.shm.shmaddr);
        if (b.image) {
            b.image->data = nullptr;
            XDestroyImage(b.image);
        }
        b = ShmBuffer{};
    }
    return ok;
}

void FreeShmBuffer(Display* dpy, ShmBuffer& b) {
    if (!b.image)
        return;
    XShmDetach(dpy, &b.shm);
    // Waits until the server has handled the detach before our own mapping goes away.
    XSync(dpy, False);
    shmdt(b.shm.shmaddr);
    b.image->data = nullptr;
    XDestroyImage(b.image);
    b = ShmBuffer{};
}

} // namespace

struct CVncDriver::X {
    Display* dpy = nullptr;
    Window root = 0;
    ShmBuffer frame;   // the frame buffer
    ShmBuffer scratch; // where partial reads land first; made on the first one
    // Damage and region are made and destroyed together; 0 means tracking is off and Refresh reads
    // the whole screen.
    Damage damage = 0;
    XserverRegion region = 0;
};

CVncDriver::CVncDriver() = default;

CVncDriver::~CVncDriver() {
    // Escape needs the connection that Detach closes. Each of the three takes m_mutex itself, so
    // it must not be held here.
    Close();
    Escape(kEscapeStopCapture);
    Detach();
}

bool CVncDriver::CanMirror() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const bool ok = velora::RootIsMirrorable(dpy);
    XCloseDisplay(dpy);
    return ok;
}

std::vector<MirrorDevice> CVncDriver::EnumDevices() {
    std::vector<MirrorDevice> devices;
    if (IsAttached() || CanMirror())
        devices.push_back({QString::fromLatin1(kMirrorDeviceString), IsAttached() ? 1u : 0u});
    return devices;
}

int CVncDriver::Attach(int /*left*/, int /*top*/, int /*width*/, int /*height*/) {
    std::lock_guard lock(m_mutex);
    if (m_x)
        return 1; // the mirror always covers the whole screen
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        qCWarning(lcRecorder, "X capture: the X server \"%s\" refused a connection",
                  XDisplayName(nullptr));
        return 0;
    }
    if (!velora::RootIsMirrorable(dpy)) {
        qCWarning(lcRecorder,
                  "X capture: the X server \"%s\" cannot be mirrored (it needs "
                  "MIT-SHM and a 24-bit true-colour root)",
                  XDisplayName(nullptr));
        XCloseDisplay(dpy);
        return 0;
    }
    // Must precede MakeShmBuffer, which learns from the error count whether the server refused the
    // segment.
    Adopt(dpy);
    auto* x = new X;
    x->dpy = dpy;
    const int screen = DefaultScreen(dpy);
    x->root = RootWindow(dpy, screen);
    m_nWidth = m_nRootWidth = DisplayWidth(dpy, screen);
    m_nHeight = m_nRootHeight = DisplayHeight(dpy, screen);
    if (!MakeShmBuffer(dpy, m_nWidth, m_nHeight, x->frame)) {
        qCWarning(lcRecorder,
                  "X capture: a shared-memory image of %d x %d was refused (a remote X server, "
                  "or the system's shared-memory limits)",
                  m_nWidth, m_nHeight);
        Release(dpy);
        XCloseDisplay(dpy);
        delete x;
        return 0;
    }
    // -1 stands for no change tracking. XFixes is required too, because the changed area is
    // fetched as an XFixes region.
    int damageError = 0;
    if (!XDamageQueryExtension(dpy, &m_nDamageEvent, &damageError))
        m_nDamageEvent = -1;
    int fixesEvent = 0, fixesError = 0;
    if (m_nDamageEvent >= 0 && !XFixesQueryExtension(dpy, &fixesEvent, &fixesError))
        m_nDamageEvent = -1;
    XSelectInput(dpy, x->root, StructureNotifyMask); // hear about resizes
    std::memset(x->frame.image->data, 0,
                std::size_t(x->frame.image->bytes_per_line) * std::size_t(m_nHeight));
    // The new buffer holds only zeros, so the first Refresh has to read everything.
    m_bFullRefresh = true;
    m_bToldReadFailure = false;
    m_x = x;
    return 1;
}

void CVncDriver::DetachLocked() {
    if (!m_x)
        return;
    Display* dpy = m_x->dpy;
    if (m_x->damage)
        XDamageDestroy(dpy, m_x->damage);
    if (m_x->region)
        XFixesDestroyRegion(dpy, m_x->region);
    // The XSync inside also brings in errors from the two destroy requests above while the
    // connection is still listed in the book.
    FreeShmBuffer(dpy, m_x->frame);
    FreeShmBuffer(dpy, m_x->scratch);
    Release(dpy);
    XCloseDisplay(dpy);
    delete m_x;
    m_x = nullptr;
    m_nWidth = m_nHeight = m_nRootWidth = m_nRootHeight = 0;
}

void CVncDriver::Detach() {
    std::lock_guard lock(m_mutex);
    // The block holds an address inside the segment that is about to be unmapped, so pixels
    // obtained through Open must not be used after this.
    m_pShared = nullptr;
    DetachLocked();
}

int CVncDriver::IsAttached() {
    std::lock_guard lock(m_mutex);
    return m_x != nullptr;
}

const MirrorSharedBlock* CVncDriver::Open() {
    std::lock_guard lock(m_mutex);
    m_pShared = nullptr;
    if (!m_x)
        return nullptr;
    // The block points at the live frame, not at a copy: later refreshes show through it without
    // another Open.
    m_block = MirrorSharedBlock{2, reinterpret_cast<const std::uint8_t*>(m_x->frame.image->data), 0,
                                4, m_x->frame.image->bytes_per_line};
    m_pShared = &m_block;
    return m_pShared;
}

void CVncDriver::Close() {
    std::lock_guard lock(m_mutex);
    m_pShared = nullptr;
    m_block = MirrorSharedBlock{};
}

void CVncDriver::Escape(int code) {
    std::lock_guard lock(m_mutex);
    if (!m_x)
        return;
    switch (code) {
    case kEscapeStartCapture:
        // A repeated start keeps the existing damage object. Damage covers only changes made after
        // its creation, hence the full refresh below.
        if (m_nDamageEvent >= 0 && !m_x->damage) {
            m_x->damage = XDamageCreate(m_x->dpy, m_x->root, XDamageReportNonEmpty);
            m_x->region = XFixesCreateRegion(m_x->dpy, nullptr, 0);
        }
        m_bFullRefresh = true;
        break;
    case kEscapeRefresh:
        m_bFullRefresh = true;
        break;
    case kEscapeStopCapture:
        if (m_x->damage) {
            XDamageDestroy(m_x->dpy, m_x->damage);
            XFixesDestroyRegion(m_x->dpy, m_x->region);
            m_x->damage = 0;
            m_x->region = 0;
        }
        break;
    default:
        break;
    }
}

void CVncDriver::Resolution(int& width, int& height) {
    std::lock_guard lock(m_mutex);
    width = m_nWidth;
    height = m_nHeight;
}

void CVncDriver::DrainEvents() {
    Display* dpy = m_x->dpy;
    // Damage notices are dropped here too, which keeps the queue from growing; Refresh asks for
    // the region itself.
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == m_x->root) {
            m_nRootWidth = ev.xconfigure.width;
            m_nRootHeight = ev.xconfigure.height;
            m_bFullRefresh = true;
        }
    }
}

void CVncDriver::ReadRect(int x, int y, int w, int h) {
    // Only what both the root and our buffer hold is read.
    const int right = std::min({x + w, m_nWidth, m_nRootWidth});
    const int bottom = std::min({y + h, m_nHeight, m_nRootHeight});
    // The right and bottom edges are computed from the unclamped origin: x = -10 with w = 50 gives
    // right = 40, then x = 0 and w = 40.
    x = std::max(0, x);
    y = std::max(0, y);
    w = right - x;
    h = bottom - y;
    if (w <= 0 || h <= 0)
        return;
    ++m_generation;
    Display* dpy = m_x->dpy;
    XImage* frame = m_x->frame.image;
    // XShmGetImage reads an area the size of its image, so the frame can take only a full-size
    // read. If the root has shrunk, w or h is smaller and the read goes through scratch.
    if (w == m_nWidth && h == m_nHeight) {
        if (!XShmGetImage(dpy, m_x->root, frame, 0, 0, AllPlanes))
            TellReadFailed(w, h);
        return;
    }
    if (!m_x->scratch.image && !MakeShmBuffer(dpy, m_nWidth, m_nHeight, m_x->scratch)) {
        TellReadFailed(w, h);
        return;
    }
    // Only a new w x h header over the scratch segment, with its own stride; it fits because w and
    // h were clipped to the buffer size.
    XImage* part = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap,
                                   m_x->scratch.shm.shmaddr, &m_x->scratch.shm, w, h);
    if (!part)
        return;
    if (XShmGetImage(dpy, m_x->root, part, x, y, AllPlanes)) {
        // With a stride of 7680, a part at x = 100, y = 50 starts at byte 50 * 7680 + 400 = 384400
        // of the frame.
        for (int r = 0; r < h; ++r)
            std::memcpy(frame->data + std::size_t(y + r) * frame->bytes_per_line +
                            std::size_t(x) * 4,
                        part->data + std::size_t(r) * part->bytes_per_line, std::size_t(w) * 4);
    } else {
        TellReadFailed(w, h);
    }
    part->data = nullptr;
    XDestroyImage(part);
}

void CVncDriver::TellReadFailed(int w, int h) {
    // Once an attach: a screen that cannot be read fails every frame alike.
    if (m_bToldReadFailure)
        return;
    m_bToldReadFailure = true;
    qCWarning(lcRecorder,
              "X capture: the X server refused to read %d x %d of the screen; the picture "
              "stays as it was",
              w, h);
}

std::uint64_t CVncDriver::Generation() {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void CVncDriver::Refresh() {
    std::lock_guard lock(m_mutex);
    if (!m_x)
        return;
    // Comes first, because a resize found here forces a full read and sets the limits ReadRect
    // clips to.
    DrainEvents();
    if (m_x->damage && !m_bFullRefresh) {
        // Empties the damage before the pixels are read, so a change arriving during the read is
        // reported next time instead of being lost.
        XDamageSubtract(m_x->dpy, m_x->damage, None, m_x->region);
        int count = 0;
        XRectangle bounds{};
        XRectangle* rects = XFixesFetchRegionAndBounds(m_x->dpy, m_x->region, &count, &bounds);
        if (rects)
            XFree(rects);
        // One box covers all changes: 10 x 10 spots at (0,0) and (500,300) cause a 510 x 310 read.
        // No rectangles means no read, and the generation stays.
        if (count > 0)
            ReadRect(bounds.x, bounds.y, bounds.width, bounds.height);
        return;
    }
    if (m_x->damage)
        XDamageSubtract(m_x->dpy, m_x->damage, None, None);
    m_bFullRefresh = false;
    ReadRect(0, 0, m_nWidth, m_nHeight);
}
