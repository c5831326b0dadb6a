/*
 * Gives each new name the next number from 0xC000 up, in order of first request; entries are never
 * removed, so the table's size picks a free number.
 */
#include "platform/WindowMessages.h"

#include <QHash>

#include <mutex>

namespace pavix {

unsigned RegisterWindowMessage(const QString& name) {
    static std::mutex mutex;
    static QHash<QString, unsigned> table;
    if (name.isEmpty())
        return 0;
    std::lock_guard lock(mutex);
    const QString key = name.toLower(); // registered names ignore case
    auto it = table.find(key);
    if (it == table.end())
        it = table.insert(key, 0xC000u + static_cast<unsigned>(table.size()));
    return it.value();
}

} // namespace pavix
