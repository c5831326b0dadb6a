#include "app/RecorderAdapter.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/OverlayBridge.h"
#include "medialib/velora.h"
#include "overlay/CDlgTeach.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolders.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFileInfo>

namespace pavix {

namespace {

enum : unsigned { IDS_APP_TITLE = 57344 };

const char* const kTextStartFailed =
    "The recording could not be started: the screen cannot be read just now. Please try again.";
const char* const kTextRecoveredTitle = "Recording recovered";
const char* const kTextRecovered = "A recording that was not finished last time is now in %1.";
const char* const kTextRecoveredMany = "%1 recordings that were not finished last time are now "
                                       "in %2.";

} // namespace

RecorderAdapter::RecorderAdapter(CKLTrayMenu& window, CPavixApp& app)
    : m_window(window), m_app(app),
      m_target([this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
          m_window.WindowProc(msg, wParam, lParam);
          if (msg == RegisteredMessage())
              OnCompletion(wParam, lParam);
      }) {
    m_tellLater.setInterval(1000);
    QObject::connect(&m_tellLater, &QTimer::timeout, &m_tellLater, [this] { TellRecovered(); });
}

RecorderAdapter::~RecorderAdapter() {
    Destroy();
}

int RecorderAdapter::Create() {
    // The merge writes into CapMovie; make sure it is there.
    const QString finalFolder = CapMovieDirectory();
    QDir().mkpath(finalFolder);
    // Before any recording can start, so the leftovers are surely old ones.
    m_recovered = CVncCapture::RecoverLeftovers(TempDirectory(), finalFolder);
    const int created = m_control.Create(&m_target, TempDirectory(), finalFolder);
    if (!m_recovered.isEmpty())
        TellRecovered();
    return created;
}

void RecorderAdapter::Destroy() {
    m_tellLater.stop();
    m_control.Destroy();
}

void RecorderAdapter::TellRecovered() {
    if (m_recovered.isEmpty()) {
        m_tellLater.stop();
        return;
    }
    IOverlayLink* overlay = m_window.OverlayLink();
    if (!overlay) {
        m_tellLater.start(); // said once the overlay is there
        return;
    }
    m_tellLater.stop();
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_recovered.first()).absolutePath());
    const QString text =
        m_recovered.size() == 1
            ? QString::fromLatin1(kTextRecovered).arg(QFileInfo(m_recovered.first()).fileName())
            : QString::fromLatin1(kTextRecoveredMany).arg(m_recovered.size()).arg(folder);
    overlay->ShowMessage(QString::fromLatin1(kTextRecoveredTitle), text, folder, 8000);
    m_recovered.clear();
}

void RecorderAdapter::SetRecording(int want) {
    if (m_control.SetRecording(want))
        return;
    ShowMessageBox(nullptr, QString::fromLatin1(kTextStartFailed), LoadString(IDS_APP_TITLE),
                   MB_ICONEXCLAMATION);
    EndOverlayRecording();
}

void RecorderAdapter::OnCompletion(std::uintptr_t wParam, std::intptr_t lParam) {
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
        auto* bridge = dynamic_cast<OverlayBridge*>(m_window.OverlayLink());
        overlay::CDlgTeach* dlg = bridge ? bridge->Overlay() : nullptr;
        if (dlg && dlg->IsRecording() && !m_control.IsCapturing())
            bridge->OnLetter('A');
    });
}

bool RecorderAdapter::CanMirrorScreen() {
    return CVncCapture::IsDriverInstalled() != 0;
}

} // namespace pavix
