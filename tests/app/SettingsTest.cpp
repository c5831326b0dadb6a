/*
 * Checks how CPavixApp reads its settings from an ini file and which keys it writes back. The
 * fixture's Load puts raw bytes into config.ini in a temporary folder and loads them into m_app;
 * the tests then look at the app's fields, or at the disk itself, through a fresh CIniFile or byte
 * for byte. Values that m_app remembers and values on disk are checked apart, since a setter may
 * update one without the other. Calibration also makes a full round trip, saved by one CPavixApp
 * and loaded by a second.
 */
#include "AppTestSupport.h"
#include "app/CIniFile.h"
#include "app/CPavixApp.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

namespace {

using pavix::CPavixApp;

class SettingsTest : public ::testing::Test {
  protected:
    // A fixed name in the test's own folder, so tests never meet each other's settings.
    QString Path() const { return m_dir.filePath(QStringLiteral("config.ini")); }
    // Can be called more than once on the same m_app. A key that the new text lacks must then fall
    // back to its default: PenScreen goes from DP-2 to empty this way.
    void Load(const QByteArray& text) {
        apptest::WriteFile(Path(), text);
        m_app.LoadSettingsFrom(Path());
    }
    // Opens the file anew on each call, so it shows what is on disk and not what m_app holds. The
    // <missing> default tells an absent key from one written with an empty value.
    QString Value(const char* section, const char* key) {
        return pavix::CIniFile(Path()).GetString(QLatin1String(section), QLatin1String(key),
                                                 QStringLiteral("<missing>"));
    }
    // Declared before m_app and so destroyed after it: the folder outlives the app that uses it.
    QTemporaryDir m_dir;
    CPavixApp m_app;
};

TEST_F(SettingsTest, DefaultsWhenTheFileIsMissingOrGarbled) {
    // The length must be given because the text starts with a zero byte, where a plain C string
    // would end. The 12 bytes are the 11 written out and the literal's closing zero.
    const QByteArray texts[] = {QByteArray(), QByteArray("\x00\x01\xff\xfe[[[==\n\x7f", 12),
                                QByteArray(4096, '\xff')};
    for (const QByteArray& text : texts) {
        Load(text);
        EXPECT_EQ(m_app.m_strLanguage, QStringLiteral("CHS"));
        EXPECT_EQ(m_app.m_bLeftCtrl, 1);
        EXPECT_EQ(m_app.m_bSimulateRight, 1);
        EXPECT_EQ(m_app.m_bHideFlash, 0);
        EXPECT_EQ(m_app.m_bHideTool, 0);
        EXPECT_EQ(m_app.m_byChannel, 6);
        EXPECT_EQ(m_app.m_byDevType, 0);
        EXPECT_EQ(m_app.m_cal.bTouchPadConfiged, 0);
        EXPECT_EQ(m_app.m_cal.pad.deviceId, 0u);
        EXPECT_EQ(m_app.m_cal.nPenColor, 255);
        EXPECT_EQ(m_app.m_cal.nPenWeight, 8);
    }
    EXPECT_EQ(apptest::ReadFile(Path()), QByteArray(4096, '\xff')); // loading wrote nothing
}

TEST_F(SettingsTest, LoadsTheSettingSection) {
    // The lower-case section name must still be found, and the spaces around the language dropped.
    // The switches take words as well as numbers, and any non-zero number, here 7, is stored as 1.
    Load("[setting]\nlanguage = ENU \nLeftCtrl=no\nSimulateRight=TRUE\nHideFlash=7\n"
         "HideTool=\nChannel1=300\nDevType=3\n");
    EXPECT_EQ(m_app.m_strLanguage, QStringLiteral("ENU"));
    EXPECT_EQ(m_app.m_bLeftCtrl, 0);
    EXPECT_EQ(m_app.m_bSimulateRight, 1);
    EXPECT_EQ(m_app.m_bHideFlash, 1);
    EXPECT_EQ(m_app.m_bHideTool, 0);  // empty reads as the default
    EXPECT_EQ(m_app.m_byChannel, 44); // low 8 bits of 300
    EXPECT_EQ(m_app.m_byDevType, 3);
}

TEST_F(SettingsTest, SetChannelAndDevTypeWriteTheirKeys) {
    Load("; mine\n[Setting]\nChannel1=6\nOther=keep me\n");
    const std::uint8_t channel[] = {9, 1, 2};
    // Of the three bytes only the first reaches m_byChannel and Channel1; the comparison of the
    // whole file shows that 1 and 2 add no key.
    m_app.SetChannel(channel);
    m_app.SetDevType(2);
    EXPECT_EQ(m_app.m_byChannel, 9);
    // A write must leave the user's comment, unknown keys and the line order alone: Channel1
    // changes in place, and the new DevType goes to the end of its section.
    EXPECT_EQ(apptest::ReadFile(Path()),
              QByteArray("; mine\n[Setting]\nChannel1=9\nOther=keep me\nDevType=2\n"));
}

// The receiver reports its type on every open and may repeat it; only a
// change is written (each write replaces and syncs the file on the UI thread).
TEST_F(SettingsTest, DevTypeIsWrittenOnlyWhenItChanges) {
    Load("[Setting]\nDevType=5\n");
    // Changed behind our back: a write of the same type would show as 5.
    apptest::WriteFile(Path(), "[Setting]\nDevType=9\n");
    // Compared with the 5 remembered from the load, not with the 9 now in the file, so nothing is
    // written.
    m_app.SetDevType(5);
    EXPECT_EQ(apptest::ReadFile(Path()), QByteArray("[Setting]\nDevType=9\n"));
    m_app.SetDevType(6);
    EXPECT_EQ(m_app.m_byDevType, 6);
    EXPECT_EQ(Value("Setting", "DevType"), QStringLiteral("6"));
}

TEST_F(SettingsTest, PenScreenIsReadAndWrittenByName) {
    Load("[Setting]\nPenScreen= HDMI-1 \n");
    EXPECT_EQ(m_app.m_strPenScreen, QStringLiteral("HDMI-1"));
    // The name is also handed on to a free function outside the app object, which must follow both
    // a load and SetPenScreen.
    EXPECT_EQ(pavix::PenScreenName(), QStringLiteral("HDMI-1"));
    m_app.SetPenScreen(QStringLiteral("DP-2"));
    EXPECT_EQ(Value("Setting", "PenScreen"), QStringLiteral("DP-2"));
    EXPECT_EQ(pavix::PenScreenName(), QStringLiteral("DP-2"));
    // Empty is the primary screen, both missing and written.
    Load("[Setting]\nChannel1=6\n");
    EXPECT_TRUE(pavix::PenScreenName().isEmpty());
    m_app.SetPenScreen(QString());
    EXPECT_TRUE(Value("Setting", "PenScreen").isEmpty());
}

TEST_F(SettingsTest, PadCalibrationLoadsAndWritesBackItsId) {
    // The id is hexadecimal, and its section name is the same number padded to eight upper-case
    // digits: 1a2b leads to TouchPadCfg_00001A2B.
    Load("[Setting]\nTouchPadConfiged=0\nTouchPadID=1a2b\n"
         "[TouchPadCfg_00001A2B]\nTouchPadX0=100\nTouchPadY0=4294967291\nTouchPadX1=900\n"
         "TouchPadY1=800\nTouchPadX2=1024\nTouchPadX3=1024\nPenColor=12\n");
    EXPECT_EQ(m_app.m_cal.pad.deviceId, 0x1A2Bu);
    EXPECT_EQ(m_app.m_cal.pad.X[0], 100);
    EXPECT_EQ(m_app.m_cal.pad.X[1], 900);
    // Coordinates are stored as unsigned 32-bit decimals: 4294967291 is 2^32 - 5 and reads back as
    // -5.
    EXPECT_EQ(m_app.m_cal.pad.Y[0], -5);
    EXPECT_EQ(m_app.m_cal.pad.Y[1], 800);
    EXPECT_EQ(m_app.m_cal.pad.Y[3], 0); // missing key
    EXPECT_EQ(m_app.m_cal.nPenColor, 12);
    EXPECT_EQ(m_app.m_cal.nPenWeight, 8);
    // Loading a device section writes to the file too: the id returns in upper case, and the
    // configured flag turns from 0 to 1.
    EXPECT_EQ(Value("Setting", "TouchPadID"), QStringLiteral("1A2B"));
    EXPECT_EQ(Value("Setting", "TouchPadConfiged"), QStringLiteral("1"));
}

TEST_F(SettingsTest, ZeroIdSkipsTheDeviceSection) {
    // Id 0 stands for no device. The section that would match it exists and holds a 5, so a load
    // that did not skip it would show in X[0].
    Load("[Setting]\nTouchBoardID=0\n[TouchBoardCfg_00000000]\nTouchBoardX0=5\n");
    EXPECT_EQ(m_app.m_cal.board.X[0], 0);
    EXPECT_EQ(Value("Setting", "TouchBoardConfiged"), QStringLiteral("<missing>"));
}

TEST_F(SettingsTest, CalibrationsSurviveSaveAndLoad) {
    Load("");
    // A pad has four points and a board three; the negative values exercise the unsigned form in
    // the file.
    const std::int32_t px[4] = {-5, 4000, 1024, 1024}, py[4] = {10, 3000, 3010, -1};
    m_app.SavePadCalibration(0x1234, px, py);
    const std::int32_t bx[3] = {0, 2048, 4096}, by[3] = {-7, 1500, 3000};
    // The top bit of this id is set, so it must be treated as unsigned both in TouchBoardID and in
    // the section name.
    m_app.SaveBoardCalibration(0x8000ABCD, bx, by);

    EXPECT_EQ(Value("Setting", "TouchPadID"), QStringLiteral("1234"));
    EXPECT_EQ(Value("TouchPadCfg_00001234", "TouchPadX0"), QStringLiteral("4294967291"));
    EXPECT_EQ(Value("TouchPadCfg_00001234", "TouchPadY3"), QStringLiteral("4294967295"));
    EXPECT_EQ(Value("Setting", "TouchBoardID"), QStringLiteral("8000ABCD"));
    EXPECT_EQ(Value("TouchBoardCfg_8000ABCD", "TouchBoardY0"), QStringLiteral("4294967289"));

    // A second app has none of the saved values in memory, so what it shows can only come from the
    // file.
    CPavixApp fresh;
    fresh.LoadSettingsFrom(Path());
    EXPECT_EQ(fresh.m_cal.bTouchPadConfiged, 1);
    EXPECT_EQ(fresh.m_cal.bTouchBoardConfiged, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fresh.m_cal.pad.X[i], px[i]);
        EXPECT_EQ(fresh.m_cal.pad.Y[i], py[i]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fresh.m_cal.board.X[i], bx[i]);
        EXPECT_EQ(fresh.m_cal.board.Y[i], by[i]);
    }
}

TEST_F(SettingsTest, WritesFailQuietlyWhenTheFileCannotBeReplaced) {
    // config.ini is a folder here: every write fails, the record keeps the value.
    const QString path = m_dir.filePath(QStringLiteral("blocked/config.ini"));
    // The folder x inside keeps config.ini from being an empty folder, which a replacing write
    // might manage to remove.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/x")));
    m_app.LoadSettingsFrom(path);
    m_app.SetDevType(5);
    EXPECT_EQ(m_app.m_byDevType, 5);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(Edition, ComesFromString609) {
    // Static, so it needs neither an app object nor loaded settings.
    EXPECT_EQ(CPavixApp::ReadEditionCode(), 10);
}

} // namespace
