#pragma once
// The program's command line, answered with Qt Core alone: --help,
// --version and the requests handed to the running copy need no GUI.

namespace pavix {

// Returns -1 when the command line holds no request: start the program.
// Otherwise the exit status, after --help, --version, a bad option or a
// request handed to the running copy; nothing is started then.
int HandleCommandLine(int argc, char** argv);

} // namespace pavix
