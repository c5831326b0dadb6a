/*
 * Checks that calls made on a CRecorderTarget from another thread are carried out on the thread
 * that made the target, once that thread handles its events. The cases share one pattern: a
 * std::thread makes the call and is joined, then the test thread pumps the Qt events itself,
 * because no event loop runs here. The handlers note the thread they ran on, for comparison with
 * the test thread.
 */
#include "platform/MessageBox.h"
#include "recording/CRecorderTarget.h"

#include "RecordingTestSupport.h"

#include <QApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Global because the hook is a plain function with nothing captured to write to.
QThread* g_boxThread = nullptr;
int AnswerYes(const QString&, const QString&, unsigned) {
    g_boxThread = QThread::currentThread();
    return pavix::IDYES;
}

} // namespace

TEST(RecorderTarget, PostsFromRecordingThreadArriveOnOwnerThreadInOrder) {
    EnsureApp();
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
    QThread* handledOn = nullptr;
    CRecorderTarget target([&](unsigned, std::uintptr_t w, std::intptr_t l) {
        handledOn = QThread::currentThread();
        got.emplace_back(w, l);
    });
    std::thread recorder([&] {
        target.PostMessage(0xC001, 1, 1);
        target.PostMessage(0xC001, 2, 0);
    });
    recorder.join();
    EXPECT_TRUE(got.empty()); // queued, not run inside the poster
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<std::pair<std::uintptr_t, std::intptr_t>>{{1, 1}, {2, 0}}));
    EXPECT_EQ(handledOn, QThread::currentThread());
}

TEST(RecorderTarget, BoxFromRecordingThreadIsShownOnOwnerThread) {
    EnsureApp();
    pavix::SetMessageBoxHook(AnswerYes);
    CRecorderTarget target({});
    std::atomic<int> answer{0};
    std::thread recorder([&] {
        target.ShowMessageBox("Use default?", "Note", pavix::MB_YESNO, [&](int a) { answer = a; });
    });
    recorder.join(); // the recording thread never waits for the box
    // 0 stands for no answer yet, so the loop relies on the hook's IDYES not being 0.
    while (answer == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The hook is not tied to this target, so it must come off before later tests.
    pavix::SetMessageBoxHook(nullptr);
    EXPECT_EQ(answer, pavix::IDYES);
    EXPECT_EQ(g_boxThread, QThread::currentThread());
}

TEST(RecorderTarget, NoticesReachTheHandlerOnTheOwnerThread) {
    EnsureApp();
    CRecorderTarget target({});
    std::vector<QString> heard;
    QThread* heardOn = nullptr;
    target.SetNoticeHandler([&](const VeloraNotice& n) {
        heardOn = QThread::currentThread();
        heard.push_back(n.file);
    });
    std::thread merge([&] { target.Tell({VeloraNotice::Kind::Saved, "/a/b.avi", {}}); });
    merge.join();
    EXPECT_TRUE(heard.empty()); // queued
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, std::vector<QString>{"/a/b.avi"});
    EXPECT_EQ(heardOn, QThread::currentThread());
}
