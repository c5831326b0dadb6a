#pragma once
// Per-user names for locks and sockets: $XDG_RUNTIME_DIR/<name>, or
// /tmp/<name>-<uid> when the runtime folder is not set.
#include <QString>

namespace pavix {

QString RuntimePath(const QString& name);

} // namespace pavix
