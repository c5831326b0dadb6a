// Message boxes asked for again while the same one is open do not pile up:
// one box, and its answer reaches every asker.
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace pavix;

// Its own application, on a platform of its own, gone after the test.
struct TestApp {
    int argc = 3;
    char name[32] = "platform_message_box_test";
    char platform[16] = "-platform";
    char offscreen[16] = "offscreen";
    char* argv[4] = {name, platform, offscreen, nullptr};
    QApplication app{argc, argv};
};

int OpenBoxes() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return n;
}

void Answer(QWidget* box, QMessageBox::StandardButton button) {
    auto* b = qobject_cast<QMessageBox*>(box);
    ASSERT_NE(b, nullptr);
    b->button(button)->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(MessageBox, TheSameQuestionAskedAgainIsOneBoxWithOneAnswer) {
    TestApp app;
    const QString text = QStringLiteral("Use default compressor ?");
    std::vector<int> heard;
    QWidget* first = ShowMessageBox(nullptr, text, QStringLiteral("Pavix"), MB_YESNO,
                                    [&](int a) { heard.push_back(a); });
    QWidget* again = ShowMessageBox(nullptr, text, QStringLiteral("Pavix"), MB_YESNO,
                                    [&](int a) { heard.push_back(a); });
    EXPECT_EQ(again, first);
    // A different title, text or set of buttons is another question.
    QWidget* other = ShowMessageBox(nullptr, text, QStringLiteral("Note"), MB_YESNO);
    QWidget* plain = ShowMessageBox(nullptr, text, QStringLiteral("Pavix"), MB_OK);
    EXPECT_NE(other, first);
    EXPECT_NE(plain, first);
    EXPECT_EQ(OpenBoxes(), 3);

    Answer(first, QMessageBox::Yes);
    EXPECT_EQ(heard, (std::vector<int>{IDYES, IDYES}));
    EXPECT_EQ(OpenBoxes(), 2);
    Answer(other, QMessageBox::No);
    Answer(plain, QMessageBox::Ok);

    // Once answered, asking again opens a new box.
    heard.clear();
    QWidget* later = ShowMessageBox(nullptr, text, QStringLiteral("Pavix"), MB_YESNO,
                                    [&](int a) { heard.push_back(a); });
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(OpenBoxes(), 1);
    Answer(later, QMessageBox::No);
    EXPECT_EQ(heard, (std::vector<int>{IDNO}));
    EXPECT_EQ(OpenBoxes(), 0);
}

} // namespace
