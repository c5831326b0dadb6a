#pragma once
// The controller's link to the wireless receiver: opening it (and following
// it through unplug and replug), the reading thread that assembles 64-byte
// reports for the dispatcher, the command packets and the hidden window's
// link timers (ITimerHost.h).
#include "platform/HotPlug.h"
#include "receiver/DispatchHost.h"
#include "receiver/IReceiverLinkHost.h"
#include "receiver/IReportSink.h"
#include "receiver/ITimerHost.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CKorvexDev;

namespace pavix {

constexpr unsigned kReceiverVendor = 0x0138;
constexpr unsigned kReceiverProduct = 0x0138;
constexpr int kReportEndpoint = 0x81;
constexpr int kCommandEndpoint = 0x02;
constexpr unsigned kSendTimeoutMs = 3000;
constexpr unsigned kChannelTimeoutMs = 11000;
constexpr std::uint8_t kChannelChangePending = 4;

class CReceiverLink {
  public:
    // flags are the controller's, shared with the dispatcher; sink gets every
    // complete report on the reading thread; host is the owner, which
    // outlives the link.
    CReceiverLink(DispatchFlags& flags, IReportSink& sink, ITimerHost& timers,
                  IReceiverLinkHost& host,
                  std::unique_ptr<IHotPlugSource> hotPlug = CreateHotPlugSource());
    ~CReceiverLink();
    CReceiverLink(const CReceiverLink&) = delete;
    CReceiverLink& operator=(const CReceiverLink&) = delete;

    // Start-up: open with the edition rule and set the tooltip. 0 means the
    // start-up ends (silently, or after the version window was not confirmed).
    int OpenReceiverAtStart();
    // Start-up once the transceiver exists: reading thread, notifications,
    // channel staging, kTimerBoardPoll and kTimerTrackExpiry. 0 when the thread cannot start.
    int StartLink();
    // Shutdown: notifications off, reading thread stopped.
    void StopLink();

    int StartReadingThread();
    void StopReadingThread();
    bool ReadingThreadRunning() const { return m_nReadingThreadId.load() != 0; }

    void RegisterNotifications();
    void UnregisterNotifications();
    void OnDeviceChange(const HotPlugEvent& event);
    void CloseReceiver();
    void RefreshTooltip();

    int BuildPacket(std::uint8_t type, const std::uint8_t* payload, int length, int flag);
    int SendPacket(unsigned timeoutMs);
    int SendSettingCommand(std::uint8_t code);
    int SendBoardRequest();
    // After the channel dialog's OK with the overlay present: mark the change
    // pending, send command 7 and start the 11 s time-out.
    int BeginChannelChange();
    // OnInit's copy of the application's channel byte into the staging.
    void SetChannelStaging(std::uint8_t channel) { m_commandStaging[2] = channel; }
    void OnTimer(int id);

    // One pass of the reading thread's loop (public so that tests can drive it).
    // While the receiver is closed it blocks until an open or a stop request.
    void ReadStep();
    // Linux thread id of the reading thread, 0 while none runs.
    int ReadingThreadTid() const { return m_nReadingTid.load(); }
    // Board polls sent since the poll last started without any answer.
    int UnansweredBoardPolls() const { return m_nUnansweredPolls.load(); }

    CKorvexDev& Receiver() { return *m_device; }
    int IsOpened() const;
    const std::uint8_t* SendBuffer() const { return m_sendBuffer; }
    unsigned ReceiveCount() const { return m_nReceiveCount.load(); }

  private:
    void ReadingThreadMain();
    QString TooltipText() const;
    // Opens through here so that a reading thread idling on a closed
    // receiver hears of it.
    int OpenDevice(unsigned vendor, unsigned product);
    void WakeReadingThread();
    void StartBoardPoll();
    // Reading thread: follows the touch frame's reports to start timers 3/4.
    void NoteFrameReport(const std::uint8_t* report, Tick scanBefore);
    // The log's word on a failed transfer, once per run of equal failures.
    void NoteReadFailure(int result);
    // Reading thread: waits after a failed read, longer each time in a row.
    void PauseAfterFailure(unsigned closes);
    // UI thread: a read said the receiver is gone (closes as the read saw them).
    void OnReceiverGone(unsigned closes);
    void NoteWriteFailure(int written, unsigned timeoutMs);

    DispatchFlags& m_flags;
    IReportSink& m_sink;
    ITimerHost& m_timers;
    IReceiverLinkHost& m_host;
    std::unique_ptr<IHotPlugSource> m_hotPlug;
    bool m_bNotificationsRegistered = false;

    std::unique_ptr<CKorvexDev> m_device;

    // Reading thread side.
    std::thread m_readingThread;
    std::atomic<int> m_nStopRequest{0};
    std::atomic<unsigned> m_nReadingThreadId{0};
    std::atomic<unsigned> m_nReceiveCount{0};
    std::uint8_t m_receiveBuffer[kReportSize] = {};
    // Bumped by every close, so that bytes read across a close are dropped
    // instead of misaligning the first report after a reopen.
    std::atomic<unsigned> m_nCloseCount{0};
    unsigned m_nSeenCloseCount = 0;
    std::atomic<int> m_nReadingTid{0};
    std::optional<int> m_readFailure; // the last failed read's result, till bytes come
    unsigned m_nFailurePauseMs = 0;   // the last pause after a failed read, 0 after a good one
    bool m_bGoneReported = false;     // this session's -ENODEV went to the UI thread
    // The closed receiver's idle wait: woken by an open and by a stop request.
    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;

    // kTimerBoardPoll slows down once nothing answers it for a while; a frame
    // that reports brings the full rate back. kTimerTrackExpiry runs while
    // scan halves keep coming.
    std::atomic<int> m_nUnansweredPolls{0};
    std::atomic<bool> m_bBoardPollSlow{false};
    std::atomic<bool> m_bTrackTimerRunning{false};

    // UI thread side. The reading thread queues its findings here.
    QObject m_uiContext;
    std::optional<int> m_writeFailure; // the last failed write's result, till one goes through
    std::uint8_t m_requestCopy[6] = {};
    std::uint8_t m_sendBuffer[kReportSize] = {};
    std::uint8_t m_commandStaging[5] = {0x00, 0xFF, 0, 0, 0};
};

} // namespace pavix
