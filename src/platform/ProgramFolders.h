#pragma once
// Where the program's files live: beside the executable when its folder is
// writable, else per-user folders chosen once at start.
#include <QString>

namespace pavix {

QString ExeDirectory();    // folder of /proc/self/exe, no trailing slash
QString ConfigDirectory(); // holds config.ini
QString TempDirectory();   // "Temp" for recordings in progress
QString CapMovieDirectory();
QString DataDirectory(); // read-only data: help, driver folders (share/pavix when installed)
QString ConfigIniPath(); // ConfigDirectory() + "/config.ini"

} // namespace pavix
