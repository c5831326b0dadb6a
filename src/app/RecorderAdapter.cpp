#include "app/RecorderAdapter.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "medialib/MirrorProbe.h"
#include "medialib/velora.h"
#include "overlay/CDlgTeach.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolders.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "recording/MediaLibrary.h"
#include "recording/MediaLoader.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>

namespace pavix {

namespace {

const char* const kTextStartFailed =
    "The recording could not be started: the screen cannot be read just now. Please try again.";

const char* const kTextNoMediaLibrary =
    "Recording is not available: the media library could not be loaded (%1).";

constexpr int kOverlayPollMs = 1000;

} // namespace

RecorderAdapter::RecorderAdapter(CKLTrayMenu& window, CPavixApp& app)
    : m_window(window), m_app(app),
      m_target([this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
          m_window.WindowProc(msg, wParam, lParam);
          if (msg == RegisteredMessage())
              OnCompletion(wParam, lParam);
      }) {
    m_tellLater.setSingleShot(true);
    QObject::connect(&m_tellLater, &QTimer::timeout, &m_tellLater, [this] { SayPending(); });
    m_target.SetNoticeHandler([this](const VeloraNotice& notice) { Say(NoteFor(notice)); });
    m_recordingTick.setInterval(1000);
    QObject::connect(&m_recordingTick, &QTimer::timeout, &m_recordingTick,
                     [this] { CheckRecordingState(); });
    m_recoverSoon.setSingleShot(true);
    QObject::connect(&m_recoverSoon, &QTimer::timeout, &m_recoverSoon,
                     [this] { EnsureRecorder(); });
}

RecorderAdapter::~RecorderAdapter() {
    Destroy();
}

int RecorderAdapter::Create() {
    // The merge writes into CapMovie; make sure it is there.
    QDir().mkpath(CapMovieDirectory());
    m_bCreated = true;
    // Leftovers are recovered by the media library; loaded for them only
    // when Temp holds anything, after the start has shown the tool bar.
    if (!QDir(TempDirectory()).isEmpty(QDir::Files | QDir::NoDotAndDotDot))
        m_recoverSoon.start(0);
    return 1;
}

bool RecorderAdapter::EnsureRecorder() {
    m_recoverSoon.stop();
    if (m_control.HasRecorder())
        return true;
    if (!m_bCreated)
        return false; // not yet started, or destroyed
    IMediaLibrary* media = LoadMediaLibrary(&m_loadError);
    if (!media)
        return false;
    const QString finalFolder = CapMovieDirectory();
    QDir().mkpath(finalFolder);
    // Before any recording can start, so the leftovers are surely old ones.
    const QStringList recovered = media->RecoverLeftovers(TempDirectory(), finalFolder);
    if (!m_control.Create(&m_target, TempDirectory(), finalFolder)) {
        m_loadError = QStringLiteral("the screen recorder could not be created");
        return false;
    }
    // The user's compressor, frame rate and sound format; what the file does
    // not say keeps the reset values (the whole screen, the device's sound).
    m_control.LoadSettings(ConfigIniPath());
    if (!recovered.isEmpty())
        Say(RecoveredNote(recovered));
    return true;
}

void RecorderAdapter::Destroy() {
    m_bCreated = false;
    m_recoverSoon.stop();
    m_tellLater.stop();
    m_bPreparing = false; // the recorder withdraws it as it goes
    m_control.Destroy();
    CheckRecordingState();
}

void RecorderAdapter::OpenRecordingSettings() {
    if (!EnsureRecorder()) {
        TellNoMediaLibrary();
        return;
    }
    m_control.OpenSettingsInTurn(ConfigIniPath());
}

int RecorderAdapter::ElapsedSeconds() const {
    return m_bRecording && m_recordingClock.isValid() ? int(m_recordingClock.elapsed() / 1000) : 0;
}

QString RecorderAdapter::ElapsedText(int seconds) {
    return QStringLiteral("Recording %1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void RecorderAdapter::CheckRecordingState() {
    const bool now = m_control.IsCapturing();
    if (now != m_bRecording) {
        m_bRecording = now;
        if (now) {
            m_recordingClock.start();
            m_recordingTick.start();
        } else {
            m_recordingTick.stop();
        }
    } else if (!now) {
        return; // idle and told so already
    }
    if (m_recordingHook)
        m_recordingHook(m_bRecording, ElapsedSeconds());
}

void RecorderAdapter::Say(const RecordingNote& note) {
    m_notes.push_back(note);
    if (!m_tellLater.isActive())
        SayPending();
}

void RecorderAdapter::SayPending() {
    if (m_notes.empty())
        return;
    overlay::IOverlay* overlay = m_window.OverlayLink();
    if (!overlay) {
        m_tellLater.start(kOverlayPollMs); // said once the overlay is there
        return;
    }
    const RecordingNote note = m_notes.front();
    m_notes.pop_front();
    overlay->ShowMessage(note.title, note.text, QString(), note.timeoutMs);
    // The next one once this one has been read.
    if (!m_notes.empty())
        m_tellLater.start(std::max(note.timeoutMs, kOverlayPollMs));
}

void RecorderAdapter::SetRecording(int want) {
    if (m_bPreparing) {
        if (want == 1)
            return; // already on its way
        // Stopped while the desktop still asks: no recording follows.
        m_bPreparing = false;
        m_control.CancelPrepare();
        EndOverlayRecording();
        return;
    }
    if (want != 0 && !m_control.IsCapturing() && !EnsureRecorder()) {
        TellNoMediaLibrary();
        EndOverlayRecording();
        return;
    }
    if (want != 0 && !m_control.IsCapturing()) {
        // Heard on the handshake's thread; handled on ours. The recorder, and
        // with it that thread, ends before m_tellLater does.
        QTimer* context = &m_tellLater;
        if (m_control.PrepareStart([this, context](const QString& error) {
                QMetaObject::invokeMethod(
                    context, [this, error] { OnPrepared(error); }, Qt::QueuedConnection);
            })) {
            m_bPreparing = true;
            return;
        }
    }
    const int done = m_control.SetRecording(want);
    CheckRecordingState();
    if (done)
        return;
    TellStartFailed(m_control.StartError());
}

void RecorderAdapter::OnPrepared(const QString& error) {
    if (!m_bPreparing)
        return; // withdrawn meanwhile
    m_bPreparing = false;
    if (!error.isEmpty()) {
        TellStartFailed(error);
        return;
    }
    SetRecording(1);
}

void RecorderAdapter::TellStartFailed(const QString& reason) {
    // The engine wrote its reason to standard error already.
    ShowMessageBox(nullptr, reason.isEmpty() ? QString::fromLatin1(kTextStartFailed) : reason,
                   LoadString(IDS_APP_TITLE), MB_ICONEXCLAMATION);
    EndOverlayRecording();
}

void RecorderAdapter::TellNoMediaLibrary() {
    ShowMessageBox(nullptr, QString::fromLatin1(kTextNoMediaLibrary).arg(m_loadError),
                   LoadString(IDS_APP_TITLE), MB_ICONEXCLAMATION);
}

void RecorderAdapter::OnCompletion(std::uintptr_t wParam, std::intptr_t lParam) {
    CheckRecordingState(); // a recording that ended by itself
    // An AVI or disk error ended the recording: the recorder has told the
    // user; the time window must not go on counting.
    if (wParam == 1 && lParam != 0 && lParam != 1 && !m_control.IsCapturing())
        EndOverlayRecording();
}

void RecorderAdapter::EndOverlayRecording() {
    // The overlay turns its record button and time window on before the
    // start is tried; its own record command turns both off again (the stop
    // it asks for finds nothing running). Queued: the overlay may be inside
    // that very command now.
    QTimer::singleShot(0, &m_tellLater, [this] {
        auto* dlg = dynamic_cast<overlay::CDlgTeach*>(m_window.OverlayLink());
        if (dlg && dlg->IsRecording() && !m_control.IsCapturing())
            dlg->OnOverlayLetter(QChar::fromLatin1('A'));
    });
}

bool RecorderAdapter::CanMirrorScreen() {
    // Without the media library: the start asks this for the Video button.
    if (!IsWaylandSession()) {
        // Asked on the X connection Qt has open: opening one of our own costs
        // the start more than the question does.
        if (auto* x11 =
                qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            x11 && x11->display())
            return velora::RootIsMirrorable(x11->display());
        return velora::ScreenCanBeMirrored(false);
    }
    if (m_portalAnswer == PortalAnswer::NotAsked) {
        m_portalAnswer = PortalAnswer::Asking;
        velora::AskPortalCanRecord(&m_tellLater, [this](bool yes) {
            m_portalAnswer = yes ? PortalAnswer::Yes : PortalAnswer::No;
            if (m_mirrorAnswerHook)
                m_mirrorAnswerHook();
        });
    }
    return m_portalAnswer == PortalAnswer::Yes;
}

} // namespace pavix
