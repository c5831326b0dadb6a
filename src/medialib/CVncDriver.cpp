#include "medialib/CVncDriver.h"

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
std::mutex g_errorMutex;
std::vector<OurDisplay> g_ourDisplays;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;

int OnXError(Display* dpy, XErrorEvent* ev) {
    {
        std::lock_guard lock(g_errorMutex);
        for (OurDisplay& d : g_ourDisplays)
            if (d.dpy == dpy) {
                ++d.errors;
                return 0;
            }
    }
    return g_previousHandler ? g_previousHandler(dpy, ev) : 0;
}

void Adopt(Display* dpy) {
    std::lock_guard lock(g_errorMutex);
    if (!g_handlerInstalled) {
        g_previousHandler = XSetErrorHandler(OnXError);
        g_handlerInstalled = true;
    }
    g_ourDisplays.push_back({dpy, 0});
}

int ErrorsOn(Display* dpy) {
    std::lock_guard lock(g_errorMutex);
    for (const OurDisplay& d : g_ourDisplays)
        if (d.dpy == dpy)
            return d.errors;
    return 0;
}

void Release(Display* dpy) {
    std::lock_guard lock(g_errorMutex);
    g_ourDisplays.erase(std::remove_if(g_ourDisplays.begin(), g_ourDisplays.end(),
                                       [dpy](const OurDisplay& d) { return d.dpy == dpy; }),
                        g_ourDisplays.end());
}

bool RootIsMirrorable(Display* dpy) {
    if (!XShmQueryExtension(dpy))
        return false;
    const int screen = DefaultScreen(dpy);
    Visual* v = DefaultVisual(dpy, screen);
    return DefaultDepth(dpy, screen) == 24 && v->red_mask == 0xFF0000 &&
           v->green_mask == 0x00FF00 && v->blue_mask == 0x0000FF;
}

} // namespace

struct CVncDriver::X {
    Display* dpy = nullptr;
    Window root = 0;
    XShmSegmentInfo shm{};
    XImage* image = nullptr; // full-size image over the shared segment
    Damage damage = 0;
    XserverRegion region = 0;
};

CVncDriver::CVncDriver() = default;

CVncDriver::~CVncDriver() {
    Close();
    Escape(kEscapeStopCapture);
    Detach();
}

bool CVncDriver::CanMirror() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const bool ok = RootIsMirrorable(dpy);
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
    if (!dpy)
        return 0;
    if (!RootIsMirrorable(dpy)) {
        XCloseDisplay(dpy);
        return 0;
    }
    Adopt(dpy);
    auto* x = new X;
    x->dpy = dpy;
    const int screen = DefaultScreen(dpy);
    x->root = RootWindow(dpy, screen);
    m_nWidth = m_nRootWidth = DisplayWidth(dpy, screen);
    m_nHeight = m_nRootHeight = DisplayHeight(dpy, screen);
    x->image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, nullptr, &x->shm,
                               m_nWidth, m_nHeight);
    bool ok = x->image && x->image->bits_per_pixel == 32;
    if (ok) {
        x->shm.shmid = shmget(IPC_PRIVATE, std::size_t(x->image->bytes_per_line) * m_nHeight,
                              IPC_CREAT | 0600);
        ok = x->shm.shmid >= 0;
    }
    if (ok) {
        x->shm.shmaddr = x->image->data = static_cast<char*>(shmat(x->shm.shmid, nullptr, 0));
        x->shm.readOnly = False;
        ok = x->shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &x->shm);
        // A server on another machine offers MIT-SHM but refuses the attach.
        XSync(dpy, False);
        ok = ok && ErrorsOn(dpy) == 0;
        // Marked for removal now, so it cannot outlive us even after a crash.
        shmctl(x->shm.shmid, IPC_RMID, nullptr);
        if (!ok && x->shm.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(x->shm.shmaddr);
            x->shm.shmaddr = nullptr;
        }
    }
    if (!ok) {
        if (x->image) {
            x->image->data = nullptr;
            XDestroyImage(x->image);
        }
        Release(dpy);
        XCloseDisplay(dpy);
        delete x;
        return 0;
    }
    int damageError = 0;
    if (!XDamageQueryExtension(dpy, &m_nDamageEvent, &damageError))
        m_nDamageEvent = -1;
    int fixesEvent = 0, fixesError = 0;
    if (m_nDamageEvent >= 0 && !XFixesQueryExtension(dpy, &fixesEvent, &fixesError))
        m_nDamageEvent = -1;
    XSelectInput(dpy, x->root, StructureNotifyMask); // hear about resizes
    m_frameBuffer.assign(std::size_t(m_nWidth) * m_nHeight * 3, 0);
    m_bFullRefresh = true;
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
    XShmDetach(dpy, &m_x->shm);
    XSync(dpy, False);
    shmdt(m_x->shm.shmaddr);
    m_x->image->data = nullptr;
    XDestroyImage(m_x->image);
    Release(dpy);
    XCloseDisplay(dpy);
    delete m_x;
    m_x = nullptr;
    m_frameBuffer.clear();
    m_frameBuffer.shrink_to_fit();
    m_nWidth = m_nHeight = m_nRootWidth = m_nRootHeight = 0;
}

void CVncDriver::Detach() {
    std::lock_guard lock(m_mutex);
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
    m_block = MirrorSharedBlock{1, m_frameBuffer.data(), 0};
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
    x = std::max(0, x);
    y = std::max(0, y);
    w = right - x;
    h = bottom - y;
    if (w <= 0 || h <= 0)
        return;
    Display* dpy = m_x->dpy;
    XImage* img = m_x->image;
    XImage* part = img;
    if (w != m_nWidth || h != m_nHeight) {
        part = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap,
                               m_x->shm.shmaddr, &m_x->shm, w, h);
        if (!part)
            return;
    }
    if (XShmGetImage(dpy, m_x->root, part, x, y, AllPlanes)) {
        const std::size_t dstStride = std::size_t(m_nWidth) * 3;
        for (int r = 0; r < h; ++r) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(part->data) +
                            std::size_t(r) * part->bytes_per_line;
            std::uint8_t* d = m_frameBuffer.data() + std::size_t(y + r) * dstStride + x * 3;
            for (int c = 0; c < w; ++c, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }
    if (part != img) {
        part->data = nullptr;
        XDestroyImage(part);
    }
}

void CVncDriver::Refresh() {
    std::lock_guard lock(m_mutex);
    if (!m_x)
        return;
    DrainEvents();
    if (m_x->damage && !m_bFullRefresh) {
        XDamageSubtract(m_x->dpy, m_x->damage, None, m_x->region);
        int count = 0;
        XRectangle bounds{};
        XRectangle* rects = XFixesFetchRegionAndBounds(m_x->dpy, m_x->region, &count, &bounds);
        if (rects)
            XFree(rects);
        if (count > 0)
            ReadRect(bounds.x, bounds.y, bounds.width, bounds.height);
        return;
    }
    if (m_x->damage)
        XDamageSubtract(m_x->dpy, m_x->damage, None, None);
    m_bFullRefresh = false;
    ReadRect(0, 0, m_nWidth, m_nHeight);
}
