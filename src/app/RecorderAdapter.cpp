#include "app/RecorderAdapter.h"

#include "app/CPavixApp.h"
#include "app/CTrayMenu.h"
#include "app/DriverInstall.h"
#include "medialib/velora.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolders.h"
#include "platform/StringTable.h"

#include <QDir>

namespace pavix {

RecorderAdapter::RecorderAdapter(CTrayMenu& window, CPavixApp& app)
    : m_app(app), m_target([&window](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
          window.WindowProc(msg, wParam, lParam);
      }) {}

RecorderAdapter::~RecorderAdapter() {
    Destroy();
}

int RecorderAdapter::Create() {
    // The merge writes into CapMovie; make sure it is there.
    const QString finalFolder = CapMovieDirectory();
    QDir().mkpath(finalFolder);
    return m_control.Create(&m_target, TempDirectory(), finalFolder);
}

bool RecorderAdapter::CanMirrorScreen() {
    return CVncCapture::IsDriverInstalled() != 0;
}

void RecorderAdapter::InstallVideoDriver() {
    VideoDriverEngine engine;
    engine.isDriverInstalled = [] { return CVncCapture::IsDriverInstalled(); };
    engine.installDriver = [](const QString& folder, int seconds) {
        return CVncCapture::InstallDriver(folder, seconds);
    };
    pavix::InstallVideoDriver(
        engine, m_app.m_strExeDir, m_app.m_nEdition, [](unsigned stringId, unsigned style) {
            MessageBox(nullptr, LoadString(stringId), LoadString(57344), style);
        });
}

} // namespace pavix
