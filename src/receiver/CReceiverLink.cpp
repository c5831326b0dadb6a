#include "receiver/CReceiverLink.h"

#include "devicelib/tessaro.h"
#include "platform/StringTable.h"
#include "platform/Tick.h"
#include "receiver/ParseVidPid.h"
#include "receiver/ReceiverLog.h"
#include "receiver/ReportKind.h"
#include "receiver/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace pavix {

namespace {
constexpr int kReadTimeoutMs = 100;
constexpr int kMaxPayload = 62;
constexpr unsigned kBoardPollMs = 45;
constexpr unsigned kTrackExpiryMs = 15;
constexpr unsigned kChannelMessageMs = 6000;
// About three seconds of header requests at the full rate: a touch frame
// that is on answers the first few. One switched on later is still asked,
// once a second, so that an idle receiver without a frame costs little.
constexpr int kFastBoardPolls = 66;
constexpr unsigned kSlowBoardPollMs = 1000;
// The pause after a failed read doubles from 1 ms up to this, so that a
// receiver that fails every read wakes the thread less than once a second.
constexpr unsigned kMaxFailurePauseMs = 2000;
} // namespace

CReceiverLink::CReceiverLink(DispatchFlags& flags, IReportSink& sink, ITimerHost& timers,
                             IReceiverLinkHost& host, std::unique_ptr<IHotPlugSource> hotPlug)
    : m_flags(flags), m_sink(sink), m_timers(timers), m_host(host), m_hotPlug(std::move(hotPlug)),
      m_device(std::make_unique<CKorvexDev>(kReceiverVendor, kReceiverProduct, 1, 0)) {}

CReceiverLink::~CReceiverLink() {
    StopLink();
    m_device->Close();
}

int CReceiverLink::IsOpened() const {
    return m_device->IsOpened();
}

QString CReceiverLink::TooltipText() const {
    QString status = LoadString(IsOpened() ? IDS_DEVICE_CONNECTED : IDS_DEVICE_NOT_CONNECTED);
    QString text = LoadString(IDS_TRAY_TOOLTIP);
    qsizetype at = text.indexOf(QLatin1StringView("%s"));
    return at >= 0 ? text.replace(at, 2, status) : text + status;
}

void CReceiverLink::RefreshTooltip() {
    m_host.SetTooltip(TooltipText());
}

int CReceiverLink::OpenDevice(unsigned vendor, unsigned product) {
    int opened = m_device->Open(vendor, product, 1, 0);
    if (opened)
        WakeReadingThread();
    return opened;
}

void CReceiverLink::WakeReadingThread() {
    // Taking the lock orders this after the thread's check of its condition,
    // so the wake-up cannot fall between the check and the wait.
    { std::lock_guard lock(m_idleMutex); }
    m_idleWake.notify_all();
}

void CReceiverLink::StartBoardPoll() {
    m_nUnansweredPolls = 0;
    m_bBoardPollSlow = false;
    m_timers.SetTimer(kTimerBoardPoll, kBoardPollMs);
}

int CReceiverLink::OpenReceiverAtStart() {
    if (OpenDevice(kReceiverVendor, kReceiverProduct)) {
        m_flags.connected = 1;
    } else {
        m_flags.connected = 0;
        int edition = m_host.EditionCode();
        if (edition == 7 || edition == 10)
            return 0;
        if (!m_host.ShowVersionWindow())
            return 0;
    }
    RefreshTooltip();
    return 1;
}

int CReceiverLink::StartLink() {
    if (!StartReadingThread())
        return 0;
    RegisterNotifications();
    m_commandStaging[2] = m_host.ChannelByte().value_or(0);
    StartBoardPoll();
    // kTimerTrackExpiry waits for the first scan half (NoteFrameReport): without a
    // touch frame there is no track to expire.
    return 1;
}

void CReceiverLink::StopLink() {
    UnregisterNotifications();
    StopReadingThread();
}

// --- reading thread -------------------------------------------------------

int CReceiverLink::StartReadingThread() {
    if (m_readingThread.joinable())
        return 1;
    m_nStopRequest = 0;
    m_nReadingThreadId = 0;
    try {
        m_readingThread = std::thread(&CReceiverLink::ReadingThreadMain, this);
    } catch (const std::system_error&) {
        return 0;
    }
    auto id = unsigned(std::hash<std::thread::id>{}(m_readingThread.get_id()));
    m_nReadingThreadId = id ? id : 1;
    return 1;
}

void CReceiverLink::ReadingThreadMain() {
    m_nReadingTid = int(::gettid());
    RaiseCurrentThreadPriority();
    while (!m_nStopRequest.load())
        ReadStep();
    m_nReadingTid = 0;
    m_nStopRequest = 0; // tells the waiting UI thread we are done
}

void CReceiverLink::StopReadingThread() {
    if (!m_readingThread.joinable()) {
        m_nReadingThreadId = 0;
        return;
    }
    // The dispatch never waits for the UI thread (overlay calls are queued,
    // timers and settings posted) and every read has a time-out, so a plain
    // join is bounded and runs none of the UI thread's handlers meanwhile.
    m_nStopRequest = 1;
    WakeReadingThread();
    m_readingThread.join();
    m_nReadingThreadId = 0;
}

void CReceiverLink::ReadStep() {
    unsigned closes = m_nCloseCount.load();
    if (closes != m_nSeenCloseCount) {
        m_nSeenCloseCount = closes;
        m_nReceiveCount = 0;
        m_readFailure.reset();
        m_nFailurePauseMs = 0;
        m_bGoneReported = false;
        // Here, between reports, so that no report of the old session can
        // start a touch after the pointers let go.
        m_sink.ReceiverClosed();
    }
    if (!m_device->IsOpened()) {
        // Unplugged: sleep until the receiver is opened again or we are stopped.
        std::unique_lock lock(m_idleMutex);
        m_idleWake.wait(lock, [this] { return m_nStopRequest.load() || m_device->IsOpened(); });
        return;
    }
    unsigned count = m_nReceiveCount.load();
    int result = m_device->BulkRead(kReportEndpoint, m_receiveBuffer + count,
                                    int(kReportSize - count), kReadTimeoutMs);
    if (result <= 0) {
        // A time-out has waited its 100 ms already; read again at once.
        if (result == -ETIMEDOUT) {
            m_nFailurePauseMs = 0;
            return;
        }
        NoteReadFailure(result);
        if (result == -ENODEV && !m_bGoneReported) {
            // Gone, though no removal may ever come (no udev in a container,
            // a wedged device): the UI thread closes it as for a removal.
            m_bGoneReported = true;
            QMetaObject::invokeMethod(
                &m_uiContext, [this, closes] { OnReceiverGone(closes); }, Qt::QueuedConnection);
        }
        PauseAfterFailure(closes);
        return;
    }
    m_readFailure.reset();
    m_nFailurePauseMs = 0;
    if (m_nCloseCount.load() != closes)
        return; // closed meanwhile: these bytes belong to the old session
    count += std::min<unsigned>(unsigned(result), unsigned(kReportSize) - count);
    if (count < kReportSize) {
        m_nReceiveCount = count;
        return;
    }
    m_nReceiveCount = 0;
    if (m_receiveBuffer[0] > kLastReportKind) {
        qCDebug(lcReceiver, "dropped a report of unknown kind %u", m_receiveBuffer[0]);
        return;
    }
    qCDebug(lcReceiver, "report kind %u", m_receiveBuffer[0]);
    const Tick scanBefore = m_flags.lastScanTime.load();
    m_sink.DispatchReport(m_receiveBuffer);
    NoteFrameReport(m_receiveBuffer, scanBefore);
}

// Ends early on a close or a stop request; real time even under a test clock.
void CReceiverLink::PauseAfterFailure(unsigned closes) {
    m_nFailurePauseMs = std::clamp(m_nFailurePauseMs * 2, 1u, kMaxFailurePauseMs);
    std::unique_lock lock(m_idleMutex);
    m_idleWake.wait_for(lock, std::chrono::milliseconds(m_nFailurePauseMs), [this, closes] {
        return m_nStopRequest.load() || m_nCloseCount.load() != closes;
    });
}

void CReceiverLink::OnReceiverGone(unsigned closes) {
    // A removal may have closed it meanwhile, and an arrival opened it again.
    if (m_nCloseCount.load() != closes || !m_device->IsOpened())
        return;
    qCDebug(lcReceiver, "the receiver has gone without a removal notice: closed");
    CloseReceiver();
    m_flags.connected = 0;
    RefreshTooltip();
}

// The reading thread retries after a pause: a failure is told once until a
// read brings bytes again or the receiver is closed.
void CReceiverLink::NoteReadFailure(int result) {
    if (m_readFailure == result)
        return;
    m_readFailure = result;
    if (result == 0)
        qCDebug(lcReceiver, "the receiver answered a report read with no bytes");
    else if (result == -ENODEV)
        qCDebug(lcReceiver, "the receiver has gone: reads fail until it is closed");
    else
        qCWarning(lcReceiver, "system: cannot read reports from the receiver: %s",
                  std::strerror(-result));
}

void CReceiverLink::NoteFrameReport(const std::uint8_t* report, Tick scanBefore) {
    const auto kind = static_cast<ReportKind>(report[0]);
    if (kind == ReportKind::ScanHalf) {
        // The dispatcher took a scan half: its track now needs expiring.
        if (m_flags.lastScanTime.load() != scanBefore && !m_bTrackTimerRunning.exchange(true))
            m_timers.SetTimer(kTimerTrackExpiry, kTrackExpiryMs);
        return;
    }
    // A frame that shows up while the poll is slow gets its requests at the
    // full rate again.
    const bool frameType =
        kind == ReportKind::DeviceType && (report[2 + 4] == 5 || report[2 + 4] == 6);
    if ((frameType || kind == ReportKind::ScanHeader) && m_bBoardPollSlow.exchange(false)) {
        m_nUnansweredPolls = 0;
        m_timers.SetTimer(kTimerBoardPoll, kBoardPollMs);
    }
}

// --- commands -------------------------------------------------------------

int CReceiverLink::BuildPacket(std::uint8_t type, const std::uint8_t* payload, int length,
                               int flag) {
    m_sendBuffer[0] = type;
    m_sendBuffer[1] = std::uint8_t(flag & 1);
    std::memset(m_sendBuffer + 2, 0, kMaxPayload);
    if (payload && length > 0) {
        if (length <= kMaxPayload) {
            m_sendBuffer[1] |= std::uint8_t(length << 2);
            std::memcpy(m_sendBuffer + 2, payload, std::size_t(length));
        } else {
            m_sendBuffer[1] = 0xFB; // 62 bytes, cut, flag set
            std::memcpy(m_sendBuffer + 2, payload, kMaxPayload);
        }
    }
    return m_sendBuffer[1] >> 2;
}

int CReceiverLink::SendPacket(unsigned timeoutMs) {
    if (!m_device->IsOpened()) {
        qCDebug(lcReceiver, "no receiver to send a command packet to");
        return 0;
    }
    int written =
        m_device->BulkWrite(kCommandEndpoint, m_sendBuffer, int(kReportSize), int(timeoutMs));
    if (written == int(kReportSize)) {
        if (m_writeFailure.has_value())
            qCDebug(lcReceiver, "command packets reach the receiver again");
        m_writeFailure.reset();
        m_timers.SetTimer(kTimerCommandAnswer, timeoutMs);
        return 1;
    }
    NoteWriteFailure(written, timeoutMs);
    m_device->ResetEndPoint(kCommandEndpoint);
    return 0;
}

// The board poll resends every 45 ms: the same failure again is not news.
void CReceiverLink::NoteWriteFailure(int written, unsigned timeoutMs) {
    // The head of the packet says which command it was: type, length, request.
    const QByteArray head =
        QByteArray::fromRawData(reinterpret_cast<const char*>(m_sendBuffer), 6).toHex(' ');
    if (m_writeFailure == written) {
        qCDebug(lcReceiver, "command packet %s failed again (%d)", head.constData(), written);
        return;
    }
    m_writeFailure = written;
    if (written >= 0)
        qCWarning(lcReceiver,
                  "device bug: the receiver took %d of the %d bytes of command packet %s", written,
                  int(kReportSize), head.constData());
    else if (written == -ETIMEDOUT)
        qCWarning(lcReceiver, "the receiver did not take command packet %s within %u ms",
                  head.constData(), timeoutMs);
    else
        qCWarning(lcReceiver, "system: cannot send command packet %s to the receiver: %s",
                  head.constData(), std::strerror(-written));
}

int CReceiverLink::SendSettingCommand(std::uint8_t code) {
    m_commandStaging[0] = 0x00;
    m_commandStaging[1] = 0xFF;
    m_commandStaging[2] = m_host.ChannelByte().value_or(m_commandStaging[2]);
    m_commandStaging[3] = code;
    m_commandStaging[4] = std::uint8_t(m_flags.pendingMarker.load());
    BuildPacket(kCommandPacketType, m_commandStaging, sizeof m_commandStaging, 0);
    return SendPacket(kSendTimeoutMs);
}

int CReceiverLink::SendBoardRequest() {
    m_host.FillBoardRequest(m_requestCopy);
    BuildPacket(kCommandPacketType, m_requestCopy, sizeof m_requestCopy, 0);
    return SendPacket(kSendTimeoutMs);
}

int CReceiverLink::BeginChannelChange() {
    m_flags.pendingMarker = kChannelChangePending;
    int sent = SendSettingCommand(7);
    m_timers.SetTimer(kTimerChannelChange, kChannelTimeoutMs);
    return sent;
}

void CReceiverLink::OnTimer(int id) {
    switch (id) {
    case kTimerCommandAnswer:
        m_timers.KillTimer(kTimerCommandAnswer);
        break;
    case kTimerChannelChange: {
        m_timers.KillTimer(kTimerChannelChange);
        int expected = kChannelChangePending;
        if (m_flags.pendingMarker.compare_exchange_strong(expected, 0))
            m_host.ShowMessage(LoadString(IDS_CHANNEL_FAILED), LoadString(IDS_MESSAGE_TITLE),
                               QString(), int(kChannelMessageMs));
        m_flags.busy = 0;
        break;
    }
    case kTimerBoardPoll: {
        if (m_flags.acknowledged.load() != 0) {
            // Only a close clears the acknowledgement, and every reopen
            // starts the poll again: until then it could never send.
            m_timers.KillTimer(kTimerBoardPoll);
            break;
        }
        bool replySeen = m_host.BoardReplySeen();
        bool complete = m_host.BoardBaselineComplete();
        if (replySeen || complete) {
            m_nUnansweredPolls = 0; // a frame is talking
            break;
        }
        SendBoardRequest();
        if (++m_nUnansweredPolls == kFastBoardPolls && !m_bBoardPollSlow.exchange(true))
            m_timers.SetTimer(kTimerBoardPoll, kSlowBoardPollMs);
        break;
    }
    case kTimerTrackExpiry: {
        const Tick lastScan = m_flags.lastScanTime.load();
        if (!m_host.ExpireBoardTrack(lastScan, GetTickCount()))
            break;
        // The track is gone: rest until the next scan half. One that came
        // meanwhile may have seen the timer still running, so look again.
        m_bTrackTimerRunning = false;
        m_timers.KillTimer(kTimerTrackExpiry);
        if (m_flags.lastScanTime.load() != lastScan && !m_bTrackTimerRunning.exchange(true))
            m_timers.SetTimer(kTimerTrackExpiry, kTrackExpiryMs);
        break;
    }
    default:
        break;
    }
}

// --- discovery and hot-plug -----------------------------------------------

void CReceiverLink::CloseReceiver() {
    m_device->Close();
    ++m_nCloseCount;
    WakeReadingThread(); // out of a pause after a failed read
    // Nothing to poll or expire on a closed receiver; a reopen starts the
    // poll again and the next scan half the expiry.
    m_timers.KillTimer(kTimerBoardPoll);
    m_bTrackTimerRunning = false;
    m_timers.KillTimer(kTimerTrackExpiry);
    m_nReceiveCount = 0;
    m_flags.acknowledged = 0;
    m_flags.reopened = 0;
}

void CReceiverLink::RegisterNotifications() {
    UnregisterNotifications();
    if (m_hotPlug && m_hotPlug->Start([this](const HotPlugEvent& e) { OnDeviceChange(e); }))
        m_bNotificationsRegistered = true;
}

void CReceiverLink::UnregisterNotifications() {
    if (m_bNotificationsRegistered && m_hotPlug)
        m_hotPlug->Stop();
    m_bNotificationsRegistered = false;
}

void CReceiverLink::OnDeviceChange(const HotPlugEvent& event) {
    if (event.deviceInterface && event.event == DBT_DEVICEARRIVAL) {
        VidPid ids = ParseVidPid(event.deviceName);
        if (!m_device->IsOpened() && m_device->IsMe(ids.vendor, ids.product)) {
            if (OpenDevice(0, 0)) {
                StartBoardPoll();
                m_flags.connected = 1;
                m_flags.reopened = 1;
                m_host.ResetBoard();
                StartBoardPoll();
            } else {
                m_flags.connected = 0;
                m_timers.KillTimer(kTimerBoardPoll);
            }
        }
    } else if (event.deviceInterface && event.event == DBT_DEVICEREMOVECOMPLETE) {
        VidPid ids = ParseVidPid(event.deviceName);
        if (m_device->IsMe(ids.vendor, ids.product)) {
            CloseReceiver();
            m_flags.connected = 0;
        }
    }
    RefreshTooltip();
}

} // namespace pavix
