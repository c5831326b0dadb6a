/*
 * Names recordings by their second and moves finished files to such names, stepping the time
 * forward when a name is taken.
 */
#include "medialib/FinalName.h"

#include "medialib/AviMerge.h"

#include <QFileInfo>

#include <cerrno>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_HH_mm_ss");
constexpr int kSecondsTried = 3600;

} // namespace

QString FinalAviName(const QString& folder, const QDateTime& when) {
    return folder + QLatin1Char('/') + when.toString(kTimeFormat) + QStringLiteral(".avi");
}

QString FreeFinalName(const QString& folder, QDateTime when) {
    for (int i = 0; i < kSecondsTried; ++i, when = when.addSecs(1)) {
        const QString name = FinalAviName(folder, when);
        if (!QFileInfo::exists(name))
            return name;
    }
    // An hour of consecutive seconds was taken; the empty name tells the caller to give up.
    return QString();
}

bool MoveToFinalName(const QString& from, QString& to, bool nextFree,
                     const std::function<void(const QString&, bool)>& track, int* error) {
    int err = 0;
    if (MoveNoReplace(from, to, track, &err))
        return true;
    const QFileInfo target(to);
    QDateTime when = QDateTime::fromString(target.completeBaseName(), kTimeFormat);
    // Another recording of the same second got there first.
    for (int i = 0; nextFree && err == EEXIST && when.isValid() && i < kSecondsTried; ++i) {
        when = when.addSecs(1);
        // This only looks, so another file can still take the name before the move; EEXIST then
        // brings the loop round again.
        const QString next = FreeFinalName(target.absolutePath(), when);
        if (next.isEmpty())
            break;
        if (MoveNoReplace(from, next, track, &err)) {
            to = next;
            return true;
        }
        // Goes on from the name just tried: if 10_00_05 was lost, the search resumes at 10_00_06.
        when = QDateTime::fromString(QFileInfo(next).completeBaseName(), kTimeFormat);
    }
    if (error)
        *error = err;
    return false;
}
