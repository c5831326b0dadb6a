// What the message window says about recordings: the file with its folder,
// or why not, whole on the panel.
#include "RecordingTestSupport.h"

#include "overlay/CWndMsg.h"
#include "platform/StringTable.h"
#include "recording/RecordingNote.h"

#include <gtest/gtest.h>

namespace {

// The panel as the overlay lays the text out on a 1280 x 720 work area:
// nothing cut with an ellipsis (a long path may break anywhere).
bool ShownWhole(const QString& text) {
    const auto layout = pavix::overlay::CWndMsg::LayOut(text, QSize(480, 200), QSize(1280, 720));
    QString shown = layout.lines.join(QString());
    return shown.remove(QLatin1Char(' ')) == QString(text).remove(QLatin1Char(' '));
}

} // namespace

TEST(RecordingNote, NamesTheFileAndItsFolderOrWhyNot) {
    EnsureApp();
    const struct {
        VeloraNotice notice;
        const char* text;
    } cases[] = {
        {{VeloraNotice::Kind::Saved, "/home/someone/Videos/CapMovie/2027-01-03_22_00_00.avi", {}},
         "recording saved to /home/someone/Videos/CapMovie/2027-01-03_22_00_00.avi"},
        {{VeloraNotice::Kind::NotSaved, "/opt/pavix/bin/Temp/~saved1Ab2Cd.avi",
          "It could not be moved into CapMovie (No space left on device)."},
         "recording not saved (it is kept in /opt/pavix/bin/Temp/~saved1Ab2Cd.avi): It could "
         "not be moved into CapMovie (No space left on device)."},
        {{VeloraNotice::Kind::NoSound, "/tmp/~temp.avi", "No microphone was found."},
         "recording without sound: No microphone was found."},
    };
    for (const auto& c : cases) {
        const RecordingNote note = NoteFor(c.notice);
        EXPECT_EQ(note.title, pavix::LoadString(pavix::IDS_MESSAGE_TITLE));
        EXPECT_EQ(note.text, c.text);
        EXPECT_GT(note.timeoutMs, 0); // a click hides it
        EXPECT_TRUE(ShownWhole(note.text)) << note.text.toStdString();
    }
}

TEST(RecordingNote, RecoveredRecordingsNameTheFileOrTheFolder) {
    EnsureApp();
    const RecordingNote one = RecoveredNote({"/opt/pavix/bin/CapMovie/2027-01-03_22_00_00.avi"});
    EXPECT_EQ(one.text,
              "unfinished recording recovered to /opt/pavix/bin/CapMovie/2027-01-03_22_00_00.avi");
    EXPECT_TRUE(ShownWhole(one.text));
    const RecordingNote three = RecoveredNote({"/v/CapMovie/a.avi", "/v/CapMovie/b.avi", "c"});
    EXPECT_EQ(three.text, "3 unfinished recordings recovered to /v/CapMovie");
}
