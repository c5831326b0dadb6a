/*
 * Reads the user's mice as XInput 2 raw events over a private X connection and passes them on as
 * Qt signals. Open connects, subscribes to device changes and hands the connection's descriptor to
 * a notifier that calls Drain. Drain empties the Xlib queue, sends raw events to HandleRaw and
 * rebuilds the device list through Refresh when the hierarchy changes. Grab and Follow set the
 * flags from which SelectRaw derives the event mask, and HandleRaw checks the same flags before it
 * emits anything.
 */
#include "RawMouse.h"
#include "XConnection.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tablet {

namespace {

void SetMask(unsigned char* mask, std::initializer_list<int> events) {
    for (int e : events)
        XISetMask(mask, e);
}

DeviceUse UseOf(int use) {
    switch (use) {
    case XIMasterPointer:
        return DeviceUse::MasterPointer;
    case XIMasterKeyboard:
        return DeviceUse::MasterKeyboard;
    case XISlaveKeyboard:
        return DeviceUse::SlaveKeyboard;
    case XIFloatingSlave:
        return DeviceUse::FloatingSlave;
    default:
        return DeviceUse::SlavePointer;
    }
}

// Marks an axis the event did not report, which a 0 could not do: 0 is a valid motion or position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

RawMouse::RawMouse(QObject* parent) : QObject(parent) {}

RawMouse::~RawMouse() {
    if (!m_display)
        return;
    // The notifier watches the connection's descriptor, so it goes before XCloseDisplay closes
    // that descriptor.
    Ungrab();
    delete m_notifier;
    XCloseDisplay(m_display);
}

bool RawMouse::Open(const QString& displayName) {
    if (m_display)
        return true;
    Display* dpy = OpenXConnection(displayName);
    if (!dpy) {
        m_problem = QStringLiteral("no X display");
        return false;
    }
    // major and minor go in as the version this client wants and come back as the one the server
    // supports.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &m_opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        m_problem = QStringLiteral("the X server has no XInput 2.2");
        XCloseDisplay(dpy);
        return false;
    }
    m_display = dpy;
    m_root = DefaultRootWindow(dpy);

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    SetMask(mask, {XI_HierarchyChanged});
    XIEventMask em{XIAllDevices, int(sizeof mask), mask};
    XISelectEvents(dpy, m_root, &em, 1);

    m_notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    // The replies Refresh waits for can bring events into Xlib's queue along with them. The
    // descriptor then has nothing left to read and the notifier stays quiet, so Drain has to look
    // once by itself.
    Refresh();
    Drain();
    return true;
}

QStringList RawMouse::DeviceNames() const {
    QStringList names;
    for (const auto& d : m_devices)
        if (std::find(m_ids.begin(), m_ids.end(), d.id) != m_ids.end())
            names << QString::fromStdString(d.name);
    return names;
}

// Rebuilds m_devices, m_axes and m_ids from scratch. m_devices also keeps devices that do not
// qualify, such as masters and keyboards; m_ids holds just the ones PhysicalPointerIds picks.
void RawMouse::Refresh() {
    m_devices.clear();
    m_axes.clear();
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i) {
        PointerDeviceInfo d;
        d.id = info[i].deviceid;
        d.name = info[i].name ? info[i].name : "";
        d.use = UseOf(info[i].use);
        d.enabled = info[i].enabled;
        Axes axes;
        for (int c = 0; c < info[i].num_classes; ++c) {
            if (info[i].classes[c]->type != XIValuatorClass)
                continue;
            auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
            ++d.axes;
            // Valuators 0 and 1 are taken as x and y; higher ones, such as scroll axes, only add
            // to the count. The x axis alone decides whether the device is treated as absolute,
            // and an empty range makes it relative.
            if (v->number == 0 || v->number == 1) {
                axes.min[v->number] = v->min;
                axes.max[v->number] = v->max;
                if (v->number == 0)
                    axes.absolute = v->mode == XIModeAbsolute && v->max > v->min;
            }
        }
        m_axes[d.id] = axes;
        m_devices.push_back(std::move(d));
    }
    if (info)
        XIFreeDeviceInfo(info);
    m_ids = PhysicalPointerIds(m_devices);
    if (m_grabbed)
        GrabDevices(); // a mouse plugged in while the pen is on joins it
    emit DevicesChanged();
}

// XISelectEvents replaces the earlier mask for the window instead of adding to it, so the
// hierarchy bit has to be set again each time or hot-plugging would go unnoticed.
void RawMouse::SelectRaw() {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    SetMask(mask, {XI_HierarchyChanged});
    if (m_grabbed || m_following)
        SetMask(mask, {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease});
    XIEventMask em{XIAllDevices, int(sizeof mask), mask};
    XISelectEvents(m_display, m_root, &em, 1);
}

void RawMouse::GrabDevices() {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    // The grab delivers these ordinary events to this connection, where Drain drops them; buttons
    // and motion are taken from the raw events instead.
    SetMask(mask, {XI_ButtonPress, XI_ButtonRelease, XI_Motion});
    XIEventMask em{XIAllDevices, int(sizeof mask), mask};
    // Devices already held are skipped, so Refresh can call this again for newcomers. A device
    // whose grab fails is just left out of m_grabbedIds.
    for (int id : m_ids) {
        if (std::find(m_grabbedIds.begin(), m_grabbedIds.end(), id) != m_grabbedIds.end())
            continue;
        em.deviceid = id;
        if (XIGrabDevice(m_display, id, m_root, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync,
                         False, &em) == GrabSuccess)
            m_grabbedIds.push_back(id);
    }
}

// Succeeds if at least one device could be grabbed, and returns true when a grab is already in
// place. Problem() gives the reason for a failure, except when no display is open.
bool RawMouse::Grab() {
    if (!m_display || m_grabbed)
        return m_grabbed;
    if (m_ids.empty()) {
        m_problem = QStringLiteral("no mouse of its own on this X server");
        return false;
    }
    m_grabbedIds.clear();
    GrabDevices();
    if (m_grabbedIds.empty()) {
        m_problem = QStringLiteral("the mouse is held by another program");
        XFlush(m_display);
        return false;
    }
    // Set before SelectRaw, which reads the flag to decide on raw events.
    m_grabbed = true;
    SelectRaw();
    XFlush(m_display);
    return true;
}

void RawMouse::Ungrab() {
    if (!m_display || !m_grabbed)
        return;
    for (int id : m_grabbedIds)
        XIUngrabDevice(m_display, id, CurrentTime);
    m_grabbedIds.clear();
    m_grabbed = false;
    // With m_grabbed cleared, raw events stay selected only if Follow is on.
    SelectRaw();
    XFlush(m_display);
}

void RawMouse::Follow(bool on) {
    if (!m_display || m_following == on)
        return;
    m_following = on;
    SelectRaw();
    XFlush(m_display);
}

void RawMouse::Drain() {
    // A slot connected to one of the signals may lead back here, for instance through a nested
    // event loop; the flag leaves the queue to the outer call.
    if (!m_display || m_draining)
        return;
    m_draining = true;
    do {
        m_refreshPending = false;
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            XGenericEventCookie* cookie = &ev.xcookie;
            // If XGetEventData fails there is no data to free, so skipping XFreeEventData is right
            // in that case only.
            if (cookie->type != GenericEvent || cookie->extension != m_opcode ||
                !XGetEventData(m_display, cookie))
                continue;
            if (cookie->evtype == XI_HierarchyChanged) {
                // Only noted here, so that a burst of hierarchy changes costs one Refresh after
                // the queue is empty.
                m_refreshPending = true;
            } else if (cookie->evtype == XI_RawMotion || cookie->evtype == XI_RawButtonPress ||
                       cookie->evtype == XI_RawButtonRelease) {
                auto* raw = static_cast<XIRawEvent*>(cookie->data);
                HandleRaw(cookie->evtype, raw->deviceid, raw->sourceid, raw->detail,
                          raw->valuators.mask, raw->valuators.mask_len, raw->raw_values);
            }
            XFreeEventData(m_display, cookie);
        }
        // The flag stays set after Refresh and forces another pass, because the device query may
        // have queued further events.
        if (m_refreshPending)
            Refresh();
    } while (m_refreshPending || XPending(m_display));
    m_draining = false;
}

void RawMouse::HandleRaw(int type, int deviceId, int sourceId, int detail,
                         const unsigned char* mask, int maskLen, const double* values) {
    // Each event comes once from the slave device and once more through its
    // master; only the slave's copy of a physical pointer counts.
    if (!(m_grabbed || m_following) || deviceId != sourceId ||
        std::find(m_ids.begin(), m_ids.end(), sourceId) == m_ids.end())
        return;
    if (type != XI_RawMotion) {
        // Buttons are reported only under a grab; while merely following, the click still reaches
        // the X pointer as usual.
        if (m_grabbed)
            emit ButtonChanged(detail, type == XI_RawButtonPress);
        return;
    }
    double axis[2] = {kNaN, kNaN};
    const double* value = values;
    // The values are packed: there is one for each set bit and none for a clear one. With bits 1
    // and 2 set and values 4 and 1, y becomes 4, the 1 is stepped over and x stays NaN.
    for (int bit = 0; bit < maskLen * 8; ++bit) {
        if (!XIMaskIsSet(mask, bit))
            continue;
        if (bit < 2)
            axis[bit] = *value;
        ++value;
    }
    const Axes& axes = m_axes[sourceId];
    if (axes.absolute) {
        double f[2] = {kNaN, kNaN};
        // A range of 0 to 1000 and a value of 250 give 0.25. An axis that is missing or has no
        // range stays NaN, and MovedTo goes out even if both are, so receivers must test each.
        for (int i = 0; i < 2; ++i)
            if (std::isfinite(axis[i]) && axes.max[i] > axes.min[i])
                f[i] = (axis[i] - axes.min[i]) / (axes.max[i] - axes.min[i]);
        emit MovedTo(f[0], f[1]);
    } else if (std::isfinite(axis[0]) || std::isfinite(axis[1])) {
        emit Moved(axis[0], axis[1]);
    }
}

} // namespace tablet
