#pragma once
// What a recorder shares with its merge threads and with answers to its
// message boxes, and the threads it owns. The shared part is held by shared
// pointer: a merge abandoned at exit, or a box answered after the recorder
// went, still finds it.
#include "medialib/Guarded.h"
#include "medialib/OwnedThread.h"
#include "medialib/velora.h"

#include <QString>

#include <list>
#include <memory>
#include <mutex>
#include <set>

struct RecorderShared {
    // Cleared when the recorder goes (or is left at exit); late callers then
    // do nothing. Held during each call into the target, so clearing waits
    // for one under way; recursive because a target may answer a box at
    // once, and the answer posts again.
    Guarded<IVeloraTarget*, std::recursive_mutex> notify{nullptr};
    // The recorder, for late box answers; locked before the recorder's own
    // lock and never while holding it.
    Guarded<CVncCapture*> owner{nullptr};
    // Files merges are writing now; removed when a merge is abandoned.
    Guarded<std::set<QString>> partialFiles;
};

// Tells the target, when it is still there (from any thread).
void TellTarget(RecorderShared& shared, const VeloraNotice& notice);

// One merge in flight and the file it makes (for the log).
struct MergeThread {
    QString output;
    OwnedThread thread;
};

struct RecorderThreads {
    // Locked only to start, stop or take the thread, never while joining:
    // the thread's last steps take the recorder's lock.
    Guarded<std::unique_ptr<OwnedThread>> recording;
    Guarded<std::list<MergeThread>> merges;
};
