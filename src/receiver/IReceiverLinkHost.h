#pragma once
// What the receiver link asks of the controller that owns it. The app's
// ReceiverLinkAdapter implements it; tests give fakes. Every call comes on
// the UI thread, and the host outlives the link.
//
// A feature the owner does not have is absent: a call does nothing and a
// question answers false or 0. NoReceiverLinkHost answers so for everything
// (a link with no tray, no application settings and no touch board).
#include <QString>

#include <cstdint>
#include <optional>

namespace pavix {

class IReceiverLinkHost {
  public:
    virtual ~IReceiverLinkHost() = default;

    // The tray tooltip: ModifyIcon (-1, text).
    virtual void SetTooltip(const QString& text) = 0;
    // The application's edition code (0 when there is none).
    virtual int EditionCode() = 0;
    // The application's current channel byte; nullopt when there is none:
    // StartLink then stages 0 and a setting command keeps the staged byte.
    virtual std::optional<std::uint8_t> ChannelByte() = 0;
    // The version window; true when the start-up goes on as after its OK.
    virtual bool ShowVersionWindow() = 0;
    // The overlay's ShowMessage; does nothing while there is no overlay.
    virtual void ShowMessage(const QString& text, const QString& title, const QString& footer,
                             int timeoutMs) = 0;
    // The touch board's six request bytes (left as they are when there is no
    // board), whether a reply came, and whether its baseline is complete.
    virtual void FillBoardRequest(std::uint8_t request[6]) = 0;
    virtual bool BoardReplySeen() = 0;
    virtual bool BoardBaselineComplete() = 0;
    // kTimerTrackExpiry: the touch board forgets its track once scans stopped
    // coming (the decoder's ExpireHistory with the last scan's tick and now);
    // true when it did.
    virtual bool ExpireBoardTrack(std::uint32_t lastScanTime, std::uint32_t now) = 0;
    // Reset with full set after a reopen.
    virtual void ResetBoard() = 0;
};

// No owner around the link: every feature absent.
class NoReceiverLinkHost : public IReceiverLinkHost {
  public:
    void SetTooltip(const QString&) override {}
    int EditionCode() override { return 0; }
    std::optional<std::uint8_t> ChannelByte() override { return std::nullopt; }
    bool ShowVersionWindow() override { return false; }
    void ShowMessage(const QString&, const QString&, const QString&, int) override {}
    void FillBoardRequest(std::uint8_t[6]) override {}
    bool BoardReplySeen() override { return false; }
    bool BoardBaselineComplete() override { return false; }
    bool ExpireBoardTrack(std::uint32_t, std::uint32_t) override { return false; }
    void ResetBoard() override {}
};

} // namespace pavix
