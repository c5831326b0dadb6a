#pragma once
// What the receiver link asks of the controller that owns it. Every hook is
// called on the UI thread; an empty hook does nothing (or answers 0).
#include <QString>

#include <cstdint>
#include <functional>

namespace pavix {

struct ReceiverLinkHooks {
    // The tray tooltip: ModifyIcon (-1, text).
    std::function<void(const QString& text)> setTooltip;
    // The application's edition code and current channel byte.
    std::function<int()> editionCode;
    std::function<std::uint8_t()> channelByte;
    // The version window, modal; true when it was closed with OK.
    std::function<bool()> showVersionWindow;
    // The overlay's ShowMessage; does nothing while there is no overlay.
    std::function<void(const QString& text, const QString& title, const QString& footer,
                       int timeoutMs)>
        showMessage;
    // The touch board's six request bytes, reply-seen byte and baseline state.
    std::function<void(std::uint8_t request[6])> boardRequest;
    std::function<bool()> boardReplySeen;
    std::function<bool()> boardBaselineComplete;
    // kTimerTrackExpiry: the touch board forgets its track once scans stopped coming
    // (the decoder's ExpireHistory with the last scan's tick and now); true
    // when it did.
    std::function<bool(std::uint32_t lastScanTime, std::uint32_t now)> expireBoardTrack;
    // Reset with full set after a reopen.
    std::function<void()> resetBoard;
};

} // namespace pavix
