#pragma once
// What a recorder shares with its merge threads and with answers to its
// message boxes. Held by shared pointer: a merge abandoned at exit, or a box
// answered after the recorder went, still finds it.
#include "medialib/velora.h"

#include <QString>

#include <mutex>
#include <set>

struct RecorderShared {
    std::mutex lock;
    int mergeCount = 0;
    // Cleared by the recorder's destructor; late callers then do nothing.
    IVeloraTarget* notify = nullptr;
    // The recorder, for late box answers; under ownerLock, which is taken
    // before the recorder's own lock and never while holding it.
    std::mutex ownerLock;
    CVncCapture* owner = nullptr;
    // Files merges are writing now; removed when a merge is abandoned.
    std::set<QString> partialFiles;
};
