#pragma once
// Per-user names for locks and sockets, kept in the folder the device
// library keeps its queues in (tessaro::SessionFolder): $XDG_RUNTIME_DIR
// when it is the user's own 0700 folder, else a 0700 folder of the user's
// cache folder. Every peer finds it the same way.
#include <QString>

namespace pavix {

// The folder, or empty with the reason in *error when none can be used.
QString RuntimeFolder(QString* error = nullptr);

// <folder>/<name>; empty, with the reason in *error, without a folder.
QString RuntimePath(const QString& name, QString* error = nullptr);

} // namespace pavix
