#include "recording/RecordingNote.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kTitleSaved = "Recording saved";
const char* const kTitleNotSaved = "Recording not saved";
const char* const kTitleNoSound = "Recording without sound";
const char* const kTitleRecovered = "Recording recovered";
const char* const kTextRecoveredMany = "%1 recordings";
const char* const kFooterKeptIn = "Kept in %1";

constexpr int kSavedMs = 6000;
constexpr int kProblemMs = 15000;

} // namespace

QString ReadableFolder(const QString& folder) {
    const QString home = QDir::homePath();
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (home != QLatin1String("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        path = QLatin1Char('~') + path.mid(home.size());
    return QDir::toNativeSeparators(path);
}

RecordingNote NoteFor(const VeloraNotice& notice) {
    const QFileInfo file(notice.file);
    switch (notice.kind) {
    case VeloraNotice::Kind::Saved:
        return {QString::fromLatin1(kTitleSaved), file.fileName(),
                ReadableFolder(file.absolutePath()), kSavedMs};
    case VeloraNotice::Kind::NotSaved:
        return {QString::fromLatin1(kTitleNotSaved), notice.why,
                notice.file.isEmpty()
                    ? QString()
                    : QString::fromLatin1(kFooterKeptIn).arg(ReadableFolder(notice.file)),
                kProblemMs};
    case VeloraNotice::Kind::NoSound:
        break;
    }
    return {QString::fromLatin1(kTitleNoSound), notice.why, QString(), kProblemMs};
}

RecordingNote RecoveredNote(const QStringList& files) {
    const QFileInfo first(files.value(0));
    return {QString::fromLatin1(kTitleRecovered),
            files.size() == 1 ? first.fileName()
                              : QString::fromLatin1(kTextRecoveredMany).arg(files.size()),
            ReadableFolder(first.absolutePath()), kProblemMs};
}
