#pragma once
// Names of this library's machine-wide objects, scoped to the user session:
// the user id always, and the runtime folder when it is not the usual one,
// so two sessions (or two test runs) never meet.
#include <string>

namespace tessaro {

// "1000", or "1000-1a2b3c4d" for an unusual XDG_RUNTIME_DIR.
std::string SessionTag();

// A POSIX shared-memory name "/tessaro-<tag>-<name>", folded to a hash when
// it would exceed the system's name limit.
std::string SessionObjectName(const std::string& name);

// An owner-only folder for lock files: XDG_RUNTIME_DIR when usable, else /tmp.
std::string SessionLockFolder();

} // namespace tessaro
