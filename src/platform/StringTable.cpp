/*
 * Expands the shared string list into a map from id to text, built on first use and then kept;
 * LoadString and HasString both look ids up there.
 */
#include "platform/StringTable.h"

#include <unordered_map>

namespace pavix {
namespace {

const std::unordered_map<unsigned, const char*>& Table() {
    static const std::unordered_map<unsigned, const char*> table = {
#define PAVIX_STRING(name, id, text) {id, text},
#include "../resources/strings.def"
#undef PAVIX_STRING
    };
    return table;
}

} // namespace

QString LoadString(unsigned id) {
    const auto& table = Table();
    const auto it = table.find(id);
    return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

bool HasString(unsigned id) {
    return Table().count(id) != 0;
}

} // namespace pavix
