/*
 * Checks how a platform id with a major and minor version maps to a small code, -1 being no match.
 */
#include "platform/OsVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(OsVersion, ClassifiesVersionRecords) {
    // Several rows sit on edges: for platform 1, minor 9 still gives 0 while 10 gives 1.
    struct Case {
        pavix::OsVersionRecord version;
        int code;
    } cases[] = {
        {{1, 4, 0}, 0},   {{1, 4, 9}, 0}, {{1, 4, 10}, 1}, {{1, 4, 90}, 2}, {{2, 3, 51}, 3},
        {{2, 4, 0}, 4},   {{2, 5, 0}, 5}, {{2, 5, 1}, 6},  {{2, 5, 2}, -1}, {{2, 6, 1}, 8},
        {{2, 10, 0}, -1}, {{3, 0, 0}, 7}, {{3, 9, 9}, 7},  {{0, 5, 1}, -1}, {{4, 5, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pavix::OsVersionCodeOf(c.version), c.code)
            << c.version.platformId << " " << c.version.major << "." << c.version.minor;
}

TEST(OsVersion, LinuxSelectsNoWindowsPath) {
    EXPECT_EQ(pavix::GetOsVersionCode(), -1);
}

} // namespace
