#pragma once
// The string table's ids by name. Names, ids and texts are listed together
// in resources/strings.def; the ids never change.

namespace pavix {

enum StringId : unsigned {
#define PAVIX_STRING(name, id, text) name = id,
#include "../resources/strings.def"
#undef PAVIX_STRING
};

} // namespace pavix
