// Feeds arbitrary bytes to the report dispatcher, with the pointer objects
// and the touch-frame decoder behind it. Input layout: one byte of host
// settings, four bytes of device id, then steps of 65 bytes each: a time
// step (its top bit also runs the UI thread's timers) and a 64-byte report.
#include "platform/Tick.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/DispatchHost.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace pavix;

class FuzzOverlay final : public overlay::IOverlay {
  public:
    bool active = false;
    bool initialised = false;
    int IsActive() const override { return active; }
    int IsInitialised() const override { return initialised; }
    void OnHotKeyCode(int) override {}
    void ToggleActive() override { active = !active; }
    void ClearDrawing() override {}
    void ArmTaskSwitch(int) override {}
    void OnOverlayLetter(QChar, int) override {}
    void OnOverlayCommand(int) override {}
    void ShowMessage(const QString&, const QString&, const QString&, int) override {}
    void Show() override {}
    void Hide() override {}
};

class FuzzHost final : public IDispatchHost {
  public:
    DispatchFlags flags;
    CTouchPad pad;
    CTouchBoard board;
    FuzzOverlay overlay;
    bool hasOverlay = false;

    DispatchFlags& Flags() override { return flags; }
    CTouchPad& TouchPad() override { return pad; }
    CTouchBoard& TouchBoard() override { return board; }
    overlay::IOverlay* Overlay() override { return hasOverlay ? &overlay : nullptr; }
    void StopTimer(int) override {}
    void SetDevType(int) override {}
    void SendTrackEventToAllClient(std::uint32_t, int, int, int, int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    TestClock clock(0xFFFFF000u); // near the wrap, so interval arithmetic is exercised
    SetPointerScreenSize(1024, 768);
    FuzzHost host;
    const std::uint8_t settings = data[0];
    host.hasOverlay = settings & 1;
    host.overlay.active = settings & 2;
    host.overlay.initialised = settings & 4;
    host.flags.busy = (settings >> 3) & 1;
    host.flags.reopened = (settings >> 4) & 1;
    host.board.SetLeftCtrl(settings & 0x20);
    host.pad.SetSimulateRight(settings & 0x40);

    std::uint32_t id = 0;
    std::memcpy(&id, data + 1, 4);
    id &= 0x8000FFFF;
    const std::int32_t padX[4] = {1000, 9000, 1024, 1024};
    const std::int32_t padY[4] = {1000, 7000, (settings & 0x80) ? 1000 : 7000, 1000};
    host.pad.SetCalibration(id, padX, padY);
    const std::int32_t boardX[3] = {0, 2048, 4096}, boardY[3] = {0, 1536, 3072};
    host.board.SetCalibration(id, boardX, boardY);

    CReportDispatcher dispatcher(host);
    data += 5;
    size -= 5;
    while (size > 0) {
        const std::uint8_t step = data[0];
        std::uint8_t report[kReportSize] = {};
        const std::size_t n = std::min(size - 1, kReportSize);
        std::memcpy(report, data + 1, n);
        clock.Advance((step & 0x7F) * 16u);
        dispatcher.DispatchReport(report);
        if (step & 0x80) {
            // What the UI thread's timers and the receiver link do meanwhile.
            std::uint8_t request[6];
            host.board.Decoder().RequestBytes(request);
            host.board.Decoder().ExpireHistory(host.flags.lastScanTime.load(), GetTickCount());
        }
        data += 1 + n;
        size -= 1 + n;
    }
    return 0;
}
