#pragma once
// The entry of the program's GUI library, which pavix loads only to start:
// --help, --version and the requests for the running copy never load it.

extern "C" __attribute__((visibility("default"))) int pavix_shell_main(int argc, char** argv);

namespace pavix {

// Found through the program's RUNPATH, beside the other private libraries.
inline constexpr const char* kShellLibrary = "libpavix_shell.so";
inline constexpr const char* kShellEntry = "pavix_shell_main";

} // namespace pavix
