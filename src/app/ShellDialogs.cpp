/*
 * Opens the tray controller's dialogs without blocking and keeps the tool bar. The dialog openers
 * go through Open, which records the dialog, hands its result to a callback once and then has Qt
 * delete it. StartToolBar builds the bar on its first call and only updates it later; the welcome
 * guide goes through AfterToolBarShown, which depends on that bar. CloseAll ends the dialogs still
 * open without running their callbacks.
 */
#include "app/ShellDialogs.h"

#include "app/CAboutDlg.h"
#include "app/CDlgSplash.h"
#include "app/CDlgVersion.h"
#include "app/CDlgWelcome.h"
#include "app/CPavixApp.h"
#include "app/OverlayBridge.h"
#include "app/RecorderAdapter.h"
#include "overlay/CDlgTeach.h"
#include "overlay/CDlgToolRight.h"
#include "platform/Screen.h"
#include "pointer/dialogs/CDlgChannelSetting.h"
#include "pointer/dialogs/CDlgTouchBoardSetting.h"
#include "pointer/dialogs/CDlgTouchpadSetting.h"

namespace pavix {

ShellDialogs::ShellDialogs(CPavixApp& app, OverlayBridge& overlay, RecorderAdapter& recorder)
    : m_app(app), m_overlay(overlay), m_recorder(recorder) {}

// The recorder's hook captures this, so it goes first. The bar is destroyed by hand because plain
// member order would take m_afterToolBar, which was told to watch it, away before it.
ShellDialogs::~ShellDialogs() {
    m_recorder.SetMirrorAnswerHook({});
    CloseAll();
    m_pToolBar.reset();
}

// Takes over dialog, which must come from new: it is deleted after it finishes or in CloseAll.
// m_open holds weak pointers, and those gone null are dropped here on each call.
void ShellDialogs::Open(QDialog* dialog, std::function<void(QDialog&, int)> onEnd, bool modal) {
    std::erase_if(m_open, [](const QPointer<QDialog>& d) { return d.isNull(); });
    m_open.emplace_back(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, onEnd = std::move(onEnd)](int result) {
                         // A dialog may finish more than once (accept, then close).
                         if (dialog->property("pavixEnded").toBool())
                             return;
                         // Set before onEnd, so a second finish caused inside it is ignored. onEnd
                         // can still read the dialog, as deleteLater frees it only afterwards,
                         // from the event loop.
                         dialog->setProperty("pavixEnded", true);
                         onEnd(*dialog, result);
                         dialog->deleteLater();
                     });
    if (!modal) {
        dialog->show();
        return;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}

// done also runs after a cancel, with false first. The cast holds because Open hands back the very
// dialog made here.
void ShellDialogs::OpenPadCalibration(std::function<void(bool, const PadCalibration&)> done) {
    Open(new CDlgTouchpadSetting, [done = std::move(done)](QDialog& d, int result) {
        done(result == QDialog::Accepted, static_cast<CDlgTouchpadSetting&>(d).Result());
    });
}

void ShellDialogs::OpenBoardCalibration(std::function<void(bool, const BoardCalibration&)> done) {
    Open(new CDlgTouchBoardSetting, [done = std::move(done)](QDialog& d, int result) {
        done(result == QDialog::Accepted, static_cast<CDlgTouchBoardSetting&>(d).Result());
    });
}

void ShellDialogs::OpenChannelSetting(std::uint8_t storedChannel,
                                      std::function<void(bool, std::uint8_t)> done) {
    Open(new CDlgChannelSetting(storedChannel), [done = std::move(done)](QDialog& d, int result) {
        done(result == QDialog::Accepted, static_cast<CDlgChannelSetting&>(d).ChannelByte());
    });
}

void ShellDialogs::OpenAbout() {
    // One about box at a time; another request brings it forward.
    if (m_pAbout) {
        m_pAbout->raise();
        m_pAbout->activateWindow();
        return;
    }
    // A QPointer, so it turns null by itself when Open's deleteLater takes the box, and the next
    // request makes a new one.
    m_pAbout = new CAboutDlg;
    Open(m_pAbout, [](QDialog&, int) {});
}

void ShellDialogs::OpenSplash(std::function<void()> done) {
    Open(new CDlgSplash(m_app.m_nEdition, nullptr),
         [done = std::move(done)](QDialog&, int) { done(); });
}

void ShellDialogs::OpenVersionWindow(std::function<void(bool)> done) {
    Open(new CDlgVersion,
         [done = std::move(done)](QDialog&, int result) { done(result == QDialog::Accepted); });
}

void ShellDialogs::StartToolBar(const QRect& workArea) {
    if (m_pToolBar) {
        // Started already: the pen's screen changed, so the bar follows it
        // (and the overlay, which may have been made anew there).
        m_pToolBar->SetOverlay(m_overlay.Overlay());
        m_pToolBar->Place(workArea);
        return;
    }
    m_pToolBar = std::make_unique<overlay::CDlgToolRight>();
    overlay::ToolBarHooks hooks;
    RecorderAdapter& recorder = m_recorder;
    hooks.videoButtonPresent = [&recorder] { return recorder.CanMirrorScreen(); };
    m_pToolBar->SetHooks(std::move(hooks));
    // The portal's answer may come after the bar is up: the Video button then.
    recorder.SetMirrorAnswerHook([this] {
        if (m_pToolBar)
            m_pToolBar->VideoButtonChanged();
    });
    m_pToolBar->SetOverlay(m_overlay.Overlay());
    m_pToolBar->Place(workArea);
    m_pToolBar->ApplySkin(m_app.m_bHideTool.load() != 0);
    m_afterToolBar.Watch(m_pToolBar.get());
}

void ShellDialogs::OpenWelcome(bool touchFrame, std::function<void(bool, bool)> done) {
    // PenWorkArea() is read when the work runs, not when the guide is asked for. The lambda is
    // mutable since it moves done out, which makes it good for one run.
    AfterToolBarShown([this, touchFrame, done = std::move(done)]() mutable {
        Open(
            new CDlgWelcome(touchFrame, PenWorkArea()),
            [done = std::move(done)](QDialog& d, int result) {
                done(static_cast<CDlgWelcome&>(d).DontShowAgain(),
                     result == CDlgWelcome::kCalibrate);
            },
            false); // the tool bar stays usable while the guide is open
    });
}

void ShellDialogs::AfterToolBarShown(std::function<void()> work) {
    // Nothing new opens once the controller is shutting down.
    m_afterToolBar.Run([this, work = std::move(work)] {
        // Tested when the work runs, as CloseAll may have come since it was handed over.
        if (!m_bClosed)
            work();
    });
}

// Dropped, not remembered, while there is no bar yet.
void ShellDialogs::ShowRecording(bool recording) {
    if (m_pToolBar)
        m_pToolBar->ShowRecording(recording);
}

void ShellDialogs::ShowToolBar(bool show) {
    if (m_pToolBar)
        m_pToolBar->setVisible(show);
}

void ShellDialogs::CloseAll() {
    m_bClosed = true;
    // Gone without their results: the controller is shutting down.
    for (QPointer<QDialog>& dialog : m_open) {
        if (!dialog)
            continue;
        // Cut off before the delete so that no onEnd runs. A dialog already finished and awaiting
        // deleteLater may be deleted here as well; Qt drops the pending request.
        QObject::disconnect(dialog.data(), &QDialog::finished, nullptr, nullptr);
        delete dialog.data();
    }
    // If the controller closed first, the destructor's own call finds the list empty.
    m_open.clear();
}

} // namespace pavix
