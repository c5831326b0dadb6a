/*
 * Checks how CIniFile turns the text of a config file into switches and numbers and back. The read
 * tables go through WithValue, which writes a one-key file and opens a new CIniFile on it, so no
 * case sees another's value. The write tests read back through GetString to see the exact text
 * stored, and the last one swaps the message box for CountBox to count what the user is told.
 */
#include "app/CIniFile.h"
#include "AppTestSupport.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using pavix::CIniFile;

class CIniFileTest : public ::testing::Test {
  protected:
    QString Path() const { return m_dir.filePath(QStringLiteral("config.ini")); }
    CIniFile WithValue(const QByteArray& value) {
        apptest::WriteFile(Path(), "[Setting]\nK=" + value + "\n");
        return CIniFile(Path());
    }
    QTemporaryDir m_dir;
};

// The default counts only when the value is empty or the key is missing. Text that is neither a
// known word nor a number is 0 even with a default of 1, as "yes!" shows; "0x5" is 0 too, and "-3"
// is 1 because it isn't zero.
TEST_F(CIniFileTest, GetBoolTable) {
    const struct {
        const char* value;
        int defaultValue;
        int expected;
    } cases[] = {
        {"yes", 0, 1}, {"TRUE", 0, 1}, {"7", 0, 1},   {"no", 1, 0},   {"", 1, 1},    {"", 0, 0},
        {"0", 1, 0},   {"-3", 0, 1},   {"  1", 0, 1}, {"yes!", 1, 0}, {"0x5", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithValue(c.value).GetBool(QStringLiteral("Setting"), QStringLiteral("K"),
                                             c.defaultValue),
                  c.expected)
            << '"' << c.value << '"';
    EXPECT_EQ(CIniFile(Path()).GetBool(QStringLiteral("Setting"), QStringLiteral("Missing"), 1), 1);
}

// Reading stops at the first character that is no digit of the base: "1019" in base 2 is read as
// 101, which is 5, and "abc" in base 10 gives 0, not the default 77. Base 7 is read as decimal.
// "-5" wraps to 2^32 - 5 = 4294967291, while a number too big for 32 bits stops at 0xFFFFFFFF.
TEST_F(CIniFileTest, GetUIntTable) {
    const struct {
        const char* value;
        int base;
        std::uint32_t expected;
    } cases[] = {
        {"300", 10, 300},
        {"1a2b", 16, 0x1A2B},
        {"0x1A2B", 16, 0x1A2B},
        {"1a2b", 10, 1},
        {"777", 8, 0777},
        {"1019", 2, 5},
        {"42", 7, 42},
        {"-5", 10, 4294967291u},
        {"  12xyz", 10, 12},
        {"abc", 10, 0},
        {"99999999999", 10, 0xFFFFFFFFu},
        {"4294967295", 10, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            WithValue(c.value).GetUInt(QStringLiteral("Setting"), QStringLiteral("K"), 77, c.base),
            c.expected)
            << c.value << " base " << c.base;
    EXPECT_EQ(WithValue("").GetUInt(QStringLiteral("Setting"), QStringLiteral("K"), 77, 10), 77u);
}

// Base 3 is written as decimal, so 9 comes out as "9" and not "100"; hexadecimal has capitals and
// no 0x prefix.
TEST_F(CIniFileTest, WritesTheTextForms) {
    CIniFile ini(Path());
    const struct {
        std::uint32_t value;
        int base;
        const char* text;
    } cases[] = {{0x1A2B, 16, "1A2B"},
                 {255, 10, "255"},
                 {8, 8, "10"},
                 {5, 2, "101"},
                 {0, 2, "0"},
                 {9, 3, "9"},
                 {0xFFFFFFFBu, 10, "4294967291"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ini.WriteUInt(QStringLiteral("S"), QStringLiteral("K"), c.value, c.base));
        EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("K")), QLatin1String(c.text));
    }
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), 42);
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("B")), QStringLiteral("1"));
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), 0);
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("B")), QStringLiteral("0"));

    // An empty section or key, or an object made without a path, must make the write report
    // failure.
    EXPECT_FALSE(ini.WriteUInt(QString(), QStringLiteral("K"), 1, 10));
    EXPECT_FALSE(ini.WriteUInt(QStringLiteral("S"), QString(), 1, 10));
    CIniFile empty;
    EXPECT_FALSE(empty.WriteBool(QStringLiteral("S"), QStringLiteral("K"), 1));
}

// In the second check the 7 is the 64th character, so only zeros are read.
TEST_F(CIniFileTest, ReadsLongStringsWhole) {
    const QByteArray value(2000, 'x');
    EXPECT_EQ(WithValue(value).GetString(QStringLiteral("Setting"), QStringLiteral("K")).size(),
              2000);
    // Numbers look at the first 63 characters only, as the fixed buffer did.
    EXPECT_EQ(WithValue(QByteArray(63, '0') + "7")
                  .GetUInt(QStringLiteral("Setting"), QStringLiteral("K"), 1, 10),
              0u);
}

int g_boxes = 0;
QString g_boxText;
int CountBox(const QString& text, const QString&, unsigned) {
    ++g_boxes;
    g_boxText = text;
    return pavix::IDOK;
}

// A config.ini that is a link is never written through: the caller hears
// of the failure every time, the user once.
TEST_F(CIniFileTest, RefusedWriteFailsAndIsToldOnce) {
    apptest::App();
    const QString target = m_dir.filePath(QStringLiteral("elsewhere.ini"));
    apptest::WriteFile(target, "[Setting]\nLeftCtrl=1\n");
    ASSERT_TRUE(QFile::link(target, Path()));
    g_boxes = 0;
    pavix::SetMessageBoxHook(&CountBox);
    CIniFile ini(Path());
    EXPECT_EQ(ini.WriteBool(QStringLiteral("Setting"), QStringLiteral("LeftCtrl"), 0), 0);
    EXPECT_EQ(ini.WriteUInt(QStringLiteral("Setting"), QStringLiteral("DevType"), 3, 10), 0);
    // Delivers what the two failed writes may have posted while CountBox is still in place; both
    // results are already 0 by then.
    QCoreApplication::sendPostedEvents();
    pavix::SetMessageBoxHook(nullptr);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_TRUE(g_boxText.contains(Path())) << g_boxText.toStdString();
    EXPECT_EQ(apptest::ReadFile(target), QByteArray("[Setting]\nLeftCtrl=1\n"));
    // Reading through the link still works.
    EXPECT_EQ(ini.GetBool(QStringLiteral("Setting"), QStringLiteral("LeftCtrl"), 0), 1);
}

} // namespace
