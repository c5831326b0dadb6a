#pragma once
// The system's version class. Codes 5 and 6 (NT 5.0, 5.1) select the old
// video driver path and tool bar layout; on Linux no code applies (-1).
namespace pavix {

struct OsVersionRecord {
    unsigned platformId = 0; // 1 consumer line, 2 NT line, 3 CE
    unsigned major = 0;
    unsigned minor = 0;
};

int OsVersionCodeOf(const OsVersionRecord& version);
int GetOsVersionCode();

} // namespace pavix
