/*
 * Drives the channel dialog with simulated key presses and button clicks, then compares the number
 * in its spin box with the byte it hands back, which is that number plus 5. The fixture installs a
 * recording hook for message boxes before each test and removes it afterwards, so a refused entry
 * lands in a shared list of texts. Acceptance and refusal are told apart by the finished signal,
 * the dialog's visibility and that list.
 */
#include "DialogsTestSupport.h"
#include "platform/MessageBox.h"
#include "pointer/dialogs/CDlgChannelSetting.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using pavix::CDlgChannelSetting;

namespace {

std::vector<QString> g_prompts;
int RecordPrompt(const QString& text, const QString&, unsigned) {
    g_prompts.push_back(text);
    return pavix::IDOK;
}

class ChannelDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        dlgtest::App();
        g_prompts.clear();
        pavix::SetMessageBoxHook(&RecordPrompt);
    }
    void TearDown() override { pavix::SetMessageBoxHook(nullptr); }
};

// Select-all and Delete come first because keyClicks adds to what is already there. An empty text
// therefore leaves the edit blank instead of keeping the old number.
void Type(QSpinBox* spin, const QString& text) {
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, text);
}

// The answered box reports back from the event loop.
void AnswerPrompt() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QPushButton* Ok(QDialog& dlg) {
    return dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

} // namespace

TEST_F(ChannelDialog, ShowsTheStoredChannelAndTheArrowsStayInRange) {
    const struct {
        int stored;
        int shown;
    } cases[] = {{6, 1}, {23, 18}, {12, 7}, {0, 1}, {5, 1}, {24, 1}, {255, 1}};
    // Bytes 6 to 23 stand for channels 1 to 18, so 12 shows 7. A byte outside that range shows 1,
    // and ChannelByte then returns 6 rather than the stored value: 255 comes back as 6.
    for (const auto& c : cases) {
        CDlgChannelSetting dlg(static_cast<std::uint8_t>(c.stored));
        EXPECT_EQ(dlg.ChannelEdit()->value(), c.shown) << c.stored;
        EXPECT_EQ(int(dlg.ChannelByte()), c.shown + 5) << c.stored;
    }
    CDlgChannelSetting dlg(23);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Channel Setting"));
    QTest::keyClick(dlg.ChannelEdit(), Qt::Key_Up);
    EXPECT_EQ(dlg.ChannelEdit()->value(), 18);
    QTest::keyClick(dlg.ChannelEdit(), Qt::Key_Down);
    EXPECT_EQ(dlg.ChannelEdit()->value(), 17);
}

TEST_F(ChannelDialog, EighteenIsStoredAsTwentyThree) {
    CDlgChannelSetting dlg(6);
    // Accepted is 1 and Rejected is 0, so -1 can only mean that finished has not been emitted.
    int result = -1;
    QObject::connect(&dlg, &QDialog::finished, [&](int r) { result = r; });
    dlg.open();
    Type(dlg.ChannelEdit(), QStringLiteral("18"));
    Ok(dlg)->click();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(int(dlg.ChannelByte()), 23);
    EXPECT_TRUE(g_prompts.empty());
}

TEST_F(ChannelDialog, OutOfRangeTextKeepsTheDialogOpenWithAPrompt) {
    CDlgChannelSetting dlg(15); // channel 10
    int result = -1;
    QObject::connect(&dlg, &QDialog::finished, [&](int r) { result = r; });
    dlg.open();
    // hasFocus is true only in the active window, so the focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.ChannelEdit()->setFocus();

    // 0 and 19 sit just outside the limits, while the other two hold no number at all.
    for (const char* text : {"0", "19", "x", ""}) {
        g_prompts.clear();
        Type(dlg.ChannelEdit(), QString::fromLatin1(text));
        // Leaving the edit must not quietly put the old number back ...
        Ok(dlg)->setFocus();
        EXPECT_EQ(dlg.ChannelEdit()->text(), QString::fromLatin1(text));
        Ok(dlg)->click();
        EXPECT_EQ(result, -1) << text;
        EXPECT_TRUE(dlg.isVisible()) << text;
        ASSERT_EQ(g_prompts.size(), 1u) << text;
        EXPECT_EQ(g_prompts[0], QStringLiteral("Please enter an integer between 1 and 18."));
        AnswerPrompt();
        EXPECT_TRUE(dlg.ChannelEdit()->hasFocus()) << "back to the edit to fix it";

        // ... nor Enter in the edit itself.
        g_prompts.clear();
        Type(dlg.ChannelEdit(), QString::fromLatin1(text));
        QTest::keyClick(dlg.ChannelEdit(), Qt::Key_Return);
        EXPECT_EQ(result, -1) << text;
        EXPECT_EQ(g_prompts.size(), 1u) << text;
        AnswerPrompt();
        EXPECT_TRUE(dlg.ChannelEdit()->hasFocus()) << "back to the edit to fix it";
    }
    EXPECT_EQ(int(dlg.ChannelByte()), 15) << "nothing taken from the refused texts";

    Type(dlg.ChannelEdit(), QStringLiteral("7"));
    QTest::keyClick(dlg.ChannelEdit(), Qt::Key_Return);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(int(dlg.ChannelByte()), 12);
}
