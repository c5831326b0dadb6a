#pragma once
// Where this library keeps its per-user files (queue mappings, the
// broadcaster mark): a folder that only the user can enter, so no other local
// user can plant, take or read them.
#include <string>

namespace tessaro {

// XDG_RUNTIME_DIR when it is the user's own folder closed to everyone else;
// otherwise the folder "pavix-<uid>" in /tmp, made and checked by
// PrivateFolderIn. Empty, with the reason in *error, when neither is usable.
std::string SessionFolder(std::string* error = nullptr);

// base/pavix-<uid>: created 0700 when missing, and used only when it is a
// real folder (not a link) owned by the user with no access for others.
std::string PrivateFolderIn(const std::string& base, std::string* error = nullptr);

// The choice SessionFolder makes, for a given runtime folder (may be null)
// and fallback base.
std::string ChooseSessionFolder(const char* runtimeDir, const std::string& fallbackBase,
                                std::string* error = nullptr);

// Where the fallback folder is made: "/tmp" unless a test moved it.
void SetFallbackBase(const std::string& base);

// A file name for an object within the session folder: slashes become
// underscores and a name too long for the file system is folded to a hash.
std::string SessionFileName(const std::string& name);

} // namespace tessaro
