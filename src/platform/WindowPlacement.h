#pragma once
// A window's placement as the profile keeps it: "%u,%u,%d,%d,%d,%d" =
// flags, show command, left, top, right, bottom of the normal rectangle.
#include <QString>

namespace pavix {

struct WindowPlacement {
    unsigned flags = 0;
    unsigned showCmd = 0;
    int minX = 0, minY = 0;
    int maxX = -1, maxY = -1; // minus the border width and height
    int left = 200, top = 100, right = 850, bottom = 550;
};

enum : unsigned { SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

QString FormatWindowPlacement(const WindowPlacement& placement);

// Starts from the default placement and overwrites flags, show command, left,
// top, right and bottom from successive tokens split at ',', '\r' and '\n'
// (each token's leading number). Uses at most the first 198 characters.
// Returns false for empty text.
bool ParseWindowPlacement(const QString& text, WindowPlacement& placement);

// Reads [Program] entry (or defaultText when it is missing) into placement.
bool ReadWindowPlacement(const QString& entry, WindowPlacement& placement,
                         const QString& defaultText = {});

} // namespace pavix
