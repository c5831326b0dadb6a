#pragma once
// The mouse buttons one pointer has pressed and not let go. Every mouse
// record the pointer sends passes through here, so that a reset, an unplug
// or the end of the program can release what a touch left down: the X
// server keeps a synthesised press until someone releases it, even after
// we are gone.
#include <atomic>
#include <cstdint>

namespace pavix {

class HeldButtons {
  public:
    // Sends one mouse record and notes the presses and releases it carries.
    void Send(std::uint32_t flags, int dx, int dy);
    // downFlag is a button's down flag (MOUSEEVENTF_LEFTDOWN, ...).
    bool Holds(std::uint32_t downFlag) const { return (m_down.load() & downFlag) != 0; }
    // One up record for each button still down, 2 ms apart.
    void ReleaseAll();

  private:
    std::atomic<std::uint32_t> m_down{0}; // down flags of the buttons held
};

} // namespace pavix
