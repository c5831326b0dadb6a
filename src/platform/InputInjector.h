#pragma once
// Where synthesised input goes. The program uses one process-wide injector:
// the XTest one in the program, a recording double in tests.
#include "platform/InputRecords.h"

namespace pavix {

struct CursorPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CursorPoint&) const = default;
};

class IInputInjector {
  public:
    virtual ~IInputInjector() = default;
    // Sends one record; returns the number of records the system took (0 or 1).
    virtual unsigned SendInput(const InputRecord& record) = 0;
    // Cursor position in screen pixels.
    virtual CursorPoint GetCursorPos() = 0;
    virtual bool SetCursorPos(int x, int y) = 0;
};

// The process-wide injector; never null (a do-nothing injector until one is set).
IInputInjector& Injector();
// Installs an injector (not owned); null restores the do-nothing one.
void SetInjector(IInputInjector* injector);

} // namespace pavix
