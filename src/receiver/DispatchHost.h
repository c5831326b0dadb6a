#pragma once
// What the report dispatcher needs from the controller that owns it: the
// shared link flags, the two pointer objects, the overlay, timers, settings
// and the client broadcast. The controller implements IDispatchHost; tests
// use a recording host.
#include "overlay/IOverlay.h"
#include "platform/Tick.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace pavix {

class CTouchPad;
class CTouchBoard;

// Flags shared between the reading thread and the UI thread. They are
// atomics because both threads read and write them without a lock.
struct DispatchFlags {
    std::atomic<int> busy{0};           // calibration dialog or channel change in progress
    std::atomic<int> acknowledged{0};   // any command acknowledgement seen
    std::atomic<int> connected{0};      // receiver answered
    std::atomic<int> reopened{0};       // set by a reopen after hot-plug
    std::atomic<int> pendingMarker{0};  // fifth command staging byte
    std::atomic<Tick> lastScanTime{0};  // tick of the latest accepted scan half
    std::atomic<int> skipCounter{0};    // scan halves discarded since the last reopen
    std::atomic<int> penDownCounter{0}; // pen-down debounce, 0..6
};

// Implemented by the controller. All calls come from the reading thread.
class IDispatchHost {
  public:
    virtual ~IDispatchHost() = default;
    virtual DispatchFlags& Flags() = 0;
    virtual CTouchPad& TouchPad() = 0;
    virtual CTouchBoard& TouchBoard() = 0;
    // The overlay, or null while it does not exist. Every call arrives on the
    // reading thread: what is returned marshals it to the UI thread. The
    // overlay comes and goes on the UI thread, so what is returned must stay
    // valid while the reading thread uses it: a controller may instead return
    // one lasting adapter that acts as a missing overlay (not active, not
    // initialised, calls dropped) while there is none.
    virtual overlay::IOverlay* Overlay() = 0;
    // Stops a timer of the hidden window (1 command answer, 2 channel change,
    // 3 touch-frame poll); the implementer marshals it to the UI thread.
    virtual void StopTimer(int id) = 0;
    // Stores the device type and writes it to config.ini.
    virtual void SetDevType(int type) = 0;
    // The transceiver's broadcast of a track event to its clients; does
    // nothing while no transceiver exists.
    virtual void SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                           int inRange) = 0;
};

} // namespace pavix
