#pragma once
// Where this library and the program keep their per-user files (queue
// mappings, the broadcaster mark, the instance locks, the command socket): a
// folder that only the user can enter, in a place only the user can create
// it, so no other local user can plant, take or read them, nor block them.
#include <string>

namespace tessaro {

// XDG_RUNTIME_DIR when it is the user's own folder closed to everyone else;
// otherwise the folder FallbackName() in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), made and checked by PrivateFolderIn.
// Empty, with the reason in *error, when neither is usable.
std::string SessionFolder(std::string* error = nullptr);

// The choice SessionFolder makes for given values of XDG_RUNTIME_DIR,
// XDG_CACHE_HOME and the home folder (each may be null or empty).
std::string ChooseSessionFolder(const char* runtimeDir, const char* cacheHome, const char* home,
                                std::string* error = nullptr);

// base/FallbackName(), for a base folder of the user's that nobody else may
// write into (made 0700 when missing): the folder is created 0700 when
// missing, and used only when it is a real folder (not a link) owned by the
// user with no access for others.
std::string PrivateFolderIn(const std::string& base, std::string* error = nullptr);

// "pavix-runtime-<host>": a home folder shared by several machines gives
// each its own session objects.
std::string FallbackName();

// A file name for an object within the session folder: slashes become
// underscores and a name too long for the file system is folded to a hash.
std::string SessionFileName(const std::string& name);

} // namespace tessaro
