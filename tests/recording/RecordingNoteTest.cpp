// What the message window says about recordings: the file and its folder,
// or why not, in lines the window shows whole.
#include "recording/RecordingNote.h"
#include "overlay/CWndMsg.h"
#include "platform/StringTable.h"

#include "RecordingTestSupport.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// The window's large text, as it lays it out: nothing cut with an ellipsis.
bool ShownWhole(const QString& text) {
    QFont font(pavix::LoadString(pavix::IDS_FONT_FAMILY));
    font.setPixelSize(40);
    font.setBold(true);
    const QStringList lines = pavix::overlay::CWndMsg::FitText(text, font, QSize(460, 150));
    return lines.join(QLatin1Char(' ')).simplified() == text.simplified();
}

} // namespace

TEST(RecordingNote, NamesTheFileAndItsFolderOrWhyNot) {
    EnsureApp();
    const QString home = QDir::homePath();
    const struct {
        VeloraNotice notice;
        const char* title;
        QString text, footer;
    } cases[] = {
        {{VeloraNotice::Kind::Saved, home + "/Videos/CapMovie/2027-01-03_22_00_00.avi", {}},
         "Recording saved",
         "2027-01-03_22_00_00.avi",
         "~/Videos/CapMovie"},
        {{VeloraNotice::Kind::NotSaved, "/opt/pavix/bin/Temp/~saved1Ab2Cd.avi",
          "CapMovie: No space left on device."},
         "Recording not saved",
         "CapMovie: No space left on device.",
         "Kept in /opt/pavix/bin/Temp/~saved1Ab2Cd.avi"},
        {{VeloraNotice::Kind::NoSound, "/tmp/~temp.avi", "No microphone was found."},
         "Recording without sound",
         "No microphone was found.",
         ""},
    };
    for (const auto& c : cases) {
        const RecordingNote note = NoteFor(c.notice);
        EXPECT_EQ(note.title, c.title);
        EXPECT_EQ(note.text, c.text);
        EXPECT_EQ(note.footer, c.footer);
        EXPECT_GT(note.timeoutMs, 0); // a click hides it
        EXPECT_TRUE(ShownWhole(note.text)) << note.text.toStdString();
    }
}

TEST(RecordingNote, RecoveredRecordingsAreNamedWhole) {
    EnsureApp();
    const RecordingNote one = RecoveredNote({"/opt/pavix/bin/CapMovie/2027-01-03_22_00_00.avi"});
    EXPECT_EQ(one.title, "Recording recovered");
    EXPECT_EQ(one.text, "2027-01-03_22_00_00.avi");
    EXPECT_EQ(one.footer, "/opt/pavix/bin/CapMovie");
    EXPECT_TRUE(ShownWhole(one.text));
    const RecordingNote three = RecoveredNote({"/v/CapMovie/a.avi", "/v/CapMovie/b.avi", "c"});
    EXPECT_EQ(three.text, "3 recordings");
    EXPECT_EQ(three.footer, "/v/CapMovie");
}

// The library's own words for a recording without sound or not saved fit
// the window too.
TEST(RecordingNote, TheRecordersReasonsAreShownWhole) {
    EnsureApp();
    for (const char* why : {"No microphone was found.", "The microphone could not be opened.",
                            "The microphone gave no sound for 3 seconds.",
                            "Unable to merge audio and video streams (2).",
                            "CapMovie: a file of "
                            "that name exists."})
        EXPECT_TRUE(ShownWhole(QString::fromLatin1(why))) << why;
}
