/*
 * Turns a version record into a small code, first by platformId, then by major and minor.
 * GetOsVersionCode passes a default record, whose platformId 0 takes the default branch and gives
 * -1.
 */
#include "platform/OsVersion.h"

namespace pavix {

int OsVersionCodeOf(const OsVersionRecord& v) {
    switch (v.platformId) {
    case 1:
        // Minor 9 gives 0, 10 gives 1 and 11 gives 2.
        return v.minor < 10 ? 0 : v.minor == 10 ? 1 : 2;
    case 2:
        if (v.major == 3)
            return 3;
        if (v.major == 4)
            return 4;
        if (v.major == 5 && v.minor == 0)
            return 5;
        if (v.major == 5 && v.minor == 1)
            return 6;
        if (v.major == 6)
            return 8;
        return -1;
    case 3:
        return 7;
    default:
        return -1;
    }
}

// Linux belongs to none of the tabled platform lines.
int GetOsVersionCode() {
    return OsVersionCodeOf(OsVersionRecord{});
}

} // namespace pavix
