/*
 * Brings USB arrivals and removals from several sources to one handler. CreateHotPlugSource builds
 * a composite of the udev source and, where the process exports the two hook functions, a source
 * reading that library's queue. Starting the composite gives each source its own copy of the
 * handler. The manual source has no system behind it and passes on what Fire is given.
 */
#include "platform/HotPlug.h"

#include "platform/UdevHotPlug.h"

#include <QSocketNotifier>

#include <dlfcn.h>

namespace pavix {

// Ids are cut to 16 bits and padded to four hex digits: 0x138 becomes 0138. The upper-casing
// covers the instance too.
QString DeviceInterfaceName(unsigned vendor, unsigned product, const QString& instance) {
    return QStringLiteral("\\\\?\\USB#VID_%1&PID_%2#%3#{A5DCBF10-6530-11D2-901F-00C04FB951ED}")
        .arg(vendor & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(product & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(instance)
        .toUpper();
}

namespace {

// Events of a USB library that announces its own devices (see CreateHotPlugSource).
class LibraryHotPlugSource final : public IHotPlugSource {
  public:
    using EventFd = int (*)();
    using NextEvent = int (*)(int*, unsigned*, unsigned*);

    LibraryHotPlugSource(EventFd eventFd, NextEvent next) : m_eventFd(eventFd), m_next(next) {}
    ~LibraryHotPlugSource() override { Stop(); }

    bool Start(HotPlugHandler handler) override {
        Stop();
        int fd = m_eventFd();
        if (fd < 0)
            return false;
        // Like a fresh udev monitor, see only what happens from now on.
        while (m_next(nullptr, nullptr, nullptr))
            ;
        m_handler = std::move(handler);
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The lambda holds a bare this; the connection dies with the notifier, which Stop and so
        // the destructor destroy.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
        return true;
    }

    void Stop() override {
        m_notifier.reset();
        m_handler = nullptr;
    }

  private:
    // Reads until the library reports nothing more, as one activation may stand for several queued
    // events.
    void Drain() {
        int kind = 0;
        unsigned vendor = 0, product = 0;
        while (m_handler && m_next(&kind, &vendor, &product)) {
            HotPlugEvent event;
            // Kind 1 is an arrival; any other value counts as a removal.
            event.event = kind == 1 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
            event.deviceInterface = true;
            // The library reports only vendor and product, so the instance is fixed and two
            // devices with equal ids get the same name.
            event.deviceName = DeviceInterfaceName(vendor, product, QStringLiteral("SIM-1"));
            m_handler(event);
        }
    }

    EventFd m_eventFd;
    NextEvent m_next;
    std::unique_ptr<QSocketNotifier> m_notifier;
    HotPlugHandler m_handler;
};

} // namespace

void CompositeHotPlugSource::Add(std::unique_ptr<IHotPlugSource> source) {
    m_sources.push_back(std::move(source));
}

bool CompositeHotPlugSource::Start(HotPlugHandler handler) {
    bool any = false;
    // Start stands left of the || so that a source is still started after an earlier one
    // succeeded.
    for (auto& source : m_sources)
        any = source->Start(handler) || any;
    return any;
}

void CompositeHotPlugSource::Stop() {
    for (auto& source : m_sources)
        source->Stop();
}

std::unique_ptr<IHotPlugSource> CreateHotPlugSource() {
    auto all = std::make_unique<CompositeHotPlugSource>();
    all->Add(std::make_unique<UdevHotPlug>());
    auto eventFd = reinterpret_cast<LibraryHotPlugSource::EventFd>(
        dlsym(RTLD_DEFAULT, "pavix_hotplug_event_fd"));
    auto next = reinterpret_cast<LibraryHotPlugSource::NextEvent>(
        dlsym(RTLD_DEFAULT, "pavix_hotplug_next_event"));
    // Both are needed, one to wake the event loop and one to read the events.
    if (eventFd && next)
        all->Add(std::make_unique<LibraryHotPlugSource>(eventFd, next));
    return all;
}

bool ManualHotPlugSource::Start(HotPlugHandler handler) {
    m_handler = std::move(handler);
    ++m_starts;
    return true;
}

void ManualHotPlugSource::Stop() {
    m_handler = nullptr;
}

// The handler runs inside this call, so its effects are visible once true is returned.
bool ManualHotPlugSource::Fire(const HotPlugEvent& event) {
    if (!m_handler)
        return false;
    m_handler(event);
    return true;
}

} // namespace pavix
