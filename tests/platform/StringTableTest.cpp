/*
 * Looks program texts up by number and compares them with the exact strings expected. An id
 * without an entry gives an empty string, and HasString tells such an id from a known one.
 */
#include "platform/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, HoldsTheProgramTexts) {
    EXPECT_EQ(pavix::LoadString(609), QStringLiteral("10"));
    EXPECT_EQ(pavix::LoadString(184), QStringLiteral("Are you sure you want to exit?"));
    EXPECT_EQ(pavix::LoadString(57344), QStringLiteral(" [ Orlanto HB4 Wireless Tablet ] "));
    EXPECT_EQ(pavix::LoadString(607), QStringLiteral("Orlanto HB4 Wireless Tablet \n%s"));
    // The escapes are UTF-8 bytes, so the expected text has to go through fromUtf8.
    EXPECT_EQ(pavix::LoadString(189), QString::fromUtf8("Save file\xef\xbc\x9a"));
    EXPECT_EQ(pavix::LoadString(574), QStringLiteral("Line width 8X"));
    EXPECT_EQ(pavix::LoadString(604), QStringLiteral("Max. Line Width 11X"));
    EXPECT_TRUE(pavix::LoadString(136).contains(QLatin1Char('\n')));
}

TEST(StringTable, UnknownIdIsEmpty) {
    EXPECT_FALSE(pavix::HasString(1));
    EXPECT_TRUE(pavix::LoadString(1).isEmpty());
    EXPECT_TRUE(pavix::HasString(608));
}

} // namespace
