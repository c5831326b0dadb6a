#include "recording/RecordingNote.h"

#include "platform/StringTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kSavedMs = 6000;    // long enough to read a path
constexpr int kProblemMs = 15000; // and what went wrong

QString Native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

RecordingNote NoteFor(const VeloraNotice& notice) {
    using pavix::LoadString;
    const QString title = LoadString(pavix::IDS_MESSAGE_TITLE);
    switch (notice.kind) {
    case VeloraNotice::Kind::Saved:
        return {title, LoadString(pavix::IDS_RECORDING_SAVED).arg(Native(notice.file)), kSavedMs};
    case VeloraNotice::Kind::NotSaved:
        return {title,
                LoadString(pavix::IDS_RECORDING_NOT_SAVED).arg(Native(notice.file), notice.why),
                kProblemMs};
    case VeloraNotice::Kind::NoSound:
        break;
    }
    return {title, LoadString(pavix::IDS_RECORDING_NO_SOUND).arg(notice.why), kProblemMs};
}

RecordingNote RecoveredNote(const QStringList& files) {
    using pavix::LoadString;
    const QString text =
        files.size() == 1
            ? LoadString(pavix::IDS_RECORDING_RECOVERED).arg(Native(files.first()))
            : LoadString(pavix::IDS_RECORDINGS_RECOVERED)
                  .arg(files.size())
                  .arg(QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath()));
    return {LoadString(pavix::IDS_MESSAGE_TITLE), text, kProblemMs};
}
