#pragma once
// Per-user names for locks and sockets, kept in a folder that only the user
// can enter so no other local user can plant or take them:
// $XDG_RUNTIME_DIR when it is the user's own 0700 folder, else
// /tmp/pavix-<uid>, made 0700 and checked (owner, mode, not a link).
#include <QString>

namespace pavix {

// The folder, or empty with the reason in *error when none can be used.
QString RuntimeFolder(QString* error = nullptr);

// <folder>/<name>; empty, with the reason in *error, without a folder.
QString RuntimePath(const QString& name, QString* error = nullptr);

// base/pavix-<uid>, created 0700 when missing and used only when it is a
// real folder owned by the user with no access for anyone else.
QString PrivateFolderIn(const QString& base, QString* error = nullptr);

// The choice RuntimeFolder makes for a given runtime folder (empty for
// none) and fallback base.
QString ChooseRuntimeFolder(const QString& runtimeDir, const QString& fallbackBase,
                            QString* error = nullptr);

// Where the fallback folder is made: "/tmp" unless a test moved it.
void SetRuntimeFallbackBase(const QString& base);

} // namespace pavix
