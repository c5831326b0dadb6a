#pragma once
// Decodes each 64-byte report of the receiver and routes it: command answers
// to the controller's flags, pen samples to the pointer objects or to the
// client broadcast, touch-frame scans to the scan decoder, hot keys to the
// overlay and to synthesised input. Runs on the reading thread.
#include "receiver/DispatchHost.h"
#include "receiver/IReportSink.h"

#include <cstdint>

namespace pavix {

class CReportDispatcher final : public IReportSink {
  public:
    explicit CReportDispatcher(IDispatchHost& host) : m_host(host) {}

    void DispatchReport(const std::uint8_t* report) override;
    // Both pointers forget the touch and let go of what they hold.
    void ReceiverClosed() override;

    // Handlers by report kind; payload points at the 62 bytes after the header.
    void OnCommandReply(const std::uint8_t* payload);
    void OnKeyReport(const std::uint8_t* payload);
    void OnPadTrack(const std::uint8_t* payload);
    void OnBoardTrack(const std::uint8_t* payload);
    void OnDeviceType(const std::uint8_t* payload);
    void OnScanBaseline(const std::uint8_t* payload);
    void OnScanHalf(const std::uint8_t* payload, int length);

    // Tablet key word to action code; 255 is no action.
    static int KeyWordToAction(std::uint16_t keyWord);
    void DoAction(int code);

    // Pen-sample quality ratio, rounded to single precision as the filter uses it.
    static float QualityRatio(unsigned q1, unsigned q2, unsigned x);
    static bool PassesQualityFilter(bool pen, unsigned q1, unsigned q2, unsigned x);

  private:
    IDispatchHost& m_host;
};

} // namespace pavix
