#pragma once
// The program's string table: every user-visible text by its string id.
#include "platform/StringIds.h"

#include <QString>

namespace pavix {

// The text of string id, or an empty string for an unknown id.
QString LoadString(unsigned id);
bool HasString(unsigned id);

} // namespace pavix
