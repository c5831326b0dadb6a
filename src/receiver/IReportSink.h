#pragma once
// The reading thread hands every complete 64-byte report to a sink: the
// controller's dispatcher in the program, a recorder in tests.
#include <cstddef>
#include <cstdint>

namespace pavix {

constexpr std::size_t kReportSize = 64;

class IReportSink {
  public:
    virtual ~IReportSink() = default;
    // Called on the reading thread; report points at kReportSize bytes.
    virtual void DispatchReport(const std::uint8_t* report) = 0;
    // The receiver was closed (unplugged, gone): no report will end a touch
    // in progress. Called on the reading thread, between reports.
    virtual void ReceiverClosed() {}
};

} // namespace pavix
