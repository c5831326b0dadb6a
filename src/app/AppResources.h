#pragma once
// Icons and menus by resource id. Icons are drawn in code (we ship no
// bitmap files for them); menu texts are the program's own.
#include <QIcon>

#include <memory>

class QMenu;

namespace pavix {

QIcon LoadIconResource(int id);

// The popup of a menu resource; each action's data is its command id.
// Null for an unknown id.
std::unique_ptr<QMenu> LoadMenuResource(int id);

constexpr int kTrayIconId = 182;
constexpr int kAppIconId = 181;
// The tray icon while a recording runs: the same tablet with a red dot.
constexpr int kTrayRecordingIconId = 183;
constexpr int kTrayMenuId = 180;

} // namespace pavix
