/*
 * Drives the region check, the three option dialogs and the note box without a person at the
 * screen. The fixture sends notes to g_notes and answers sound format queries from g_caps; a test
 * then builds a dialog from m_settings, finds its widgets by object name, changes them, calls
 * accept() and reads Settings(). Two hooks are shared by the whole process, so SetUp installs them
 * and TearDown takes them out again. Later tests open the dialog through a recorder, which returns
 * at once and answers by callback, and follow a saved choice through the settings file into a
 * recording. The last test uses real message boxes, with no hook.
 */
#include "medialib/AudioInput.h"
#include "medialib/CDlgAudioOptions.h"
#include "medialib/CDlgFixedRegion.h"
#include "medialib/CDlgVideoOptions.h"
#include "medialib/NoteBox.h"
#include "medialib/VideoCompressor.h"
#include "medialib/velora.h"

#include "FakeMirror.h"
#include "MediaTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The first call creates the application and later calls return the same one. No widget may be
// built before it, so SetUp calls it first and the one test here that shows widgets without the
// fixture calls it itself.
QApplication& App() {
    // QApplication keeps referring to argc and argv as long as it lives, so they are static like
    // the object itself.
    static int argc = 1;
    static char name[] = "sound_tests";
    static char* argv[] = {name, nullptr};
    // Left alive to the end: tearing Qt down after main has returned crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Texts of the notes told so far, oldest first. Tests compare the whole list, so it has to be
// cleared between two steps of one test.
QStringList g_notes;
// Takes the place of the message box: the text is kept and nothing is shown that would need a
// click. The style is dropped, so these tests cannot tell one style from another.
int RecordNote(const QString& text, NoteStyle) {
    g_notes << text;
    return 1;
}

// Bit mask of the sound formats a device offers. 0xFFF sets twelve bits; the audio test narrows it
// to two before it builds its dialog.
unsigned g_caps = 0xFFF;
unsigned FakeCaps(int) {
    return g_caps;
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        g_notes.clear();
        g_caps = 0xFFF;
        SetNoteBoxHook(RecordNote);
        SetAudioCapsProvider(FakeCaps);
        m_settings.Reset(QSize(1366, 768));
        m_settings.CaptureWidth = 320;
        m_settings.CaptureHeight = 240;
    }
    // Without this, RecordNote would still catch the notes of the last test, which counts real
    // QMessageBox windows and would find none.
    void TearDown() override {
        SetNoteBoxHook(nullptr);
        SetAudioCapsProvider(nullptr);
    }
    CaptureSettings m_settings;
};

} // namespace

// Feeds CheckRegion a 1366 x 768 display, whatever the real screen is. An overhang is cut and
// told: 1300 + 320 passes 1366, so the width becomes 1366 - 1300 = 66. A corner at 1366, 768
// leaves no room at all, and the region becomes 320 x 240 at 100, 100. A size out of range is
// refused instead.
TEST(RegionCheck, RefusesOutOfRangeValuesAndAdjustsOverhang) {
    const QSize display(1366, 768);
    struct Case {
        int left, top, width, height;
        // Whether the corner counts. With false, a left and top of 0 pass; with true, a 0 in
        // either is refused.
        bool fixed;
        bool ok;
        QRect result;
        QStringList messages;
    } cases[] = {
        {1300,
         10,
         320,
         200,
         true,
         true,
         QRect(1300, 10, 66, 200),
         {"Value exceed screen width. The width is adjusted to 66"}},
        {10,
         700,
         100,
         240,
         true,
         true,
         QRect(10, 700, 100, 68),
         {"Value exceed screen height. The height is adjusted to 68"}},
        {1366,
         768,
         50,
         50,
         true,
         true,
         QRect(100, 100, 320, 240),
         {"Value exceed screen width. The width is adjusted to 320",
          "Value exceed screen height. The height is adjusted to 240"}},
        {0, 0, 1366, 768, false, true, QRect(0, 0, 1366, 768), {}},
        {0, 0, 0, 10, false, false, {}, {"The width must be greater than 0"}},
        {0,
         0,
         1367,
         10,
         false,
         false,
         {},
         {"The width must be smaller than the screen width (1366)"}},
        {0, 0, 10, 0, false, false, {}, {"The height must be greater than 0"}},
        {0,
         0,
         10,
         769,
         false,
         false,
         {},
         {"The height must be smaller than the screen height (768)"}},
        {0, 5, 10, 10, true, false, {}, {"The left value must be greater than 0"}},
        {1367,
         5,
         10,
         10,
         true,
         false,
         {},
         {"The left value must be smaller than the screen width (1366)"}},
        {5, 0, 10, 10, true, false, {}, {"The top value must be greater than 0"}},
        {5,
         769,
         10,
         10,
         true,
         false,
         {},
         {"The top value must be smaller than the screen height (768)"}},
    };
    for (const Case& c : cases) {
        const RegionCheck r = CheckRegion(c.left, c.top, c.width, c.height, c.fixed, display);
        EXPECT_EQ(r.ok, c.ok) << c.left << "," << c.top << " " << c.width << "x" << c.height;
        EXPECT_EQ(r.messages, c.messages);
        // A refused region has no agreed rectangle, so only its message is compared.
        if (c.ok) {
            EXPECT_EQ(QRect(r.left, r.top, r.width, r.height), c.result);
        }
    }
}

// Works with the real display's size, since the dialog checks against that; the expected numbers
// are therefore derived from screen and not written out.
TEST_F(Dialogs, RegionDialogStoresCheckedValuesOrStaysOpen) {
    const QSize screen = PrimaryDisplaySize();
    {
        CDlgFixedRegion dlg(m_settings);
        EXPECT_FALSE(dlg.findChild<QSpinBox*>("left")->isEnabled()); // no fixed corner yet
        dlg.findChild<QCheckBox*>("fixed")->setChecked(true);
        EXPECT_TRUE(dlg.findChild<QSpinBox*>("left")->isEnabled());
        // Leaves 20 columns for a region 320 wide, so accept() has to cut the width to 20 and say
        // so.
        dlg.findChild<QSpinBox*>("left")->setValue(screen.width() - 20);
        // The least top a fixed corner may have. The height of 240 still fits below it, which
        // keeps the list of notes down to the one about the width.
        dlg.findChild<QSpinBox*>("top")->setValue(1);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Settings().CaptureWidth, 20);
        EXPECT_EQ(dlg.Settings().CaptureLeft, screen.width() - 20);
        EXPECT_TRUE(dlg.Settings().FixedLeftTop);
        EXPECT_EQ(g_notes, QStringList{"Value exceed screen width. The width is adjusted to 20"});
    }
    g_notes.clear();
    CDlgFixedRegion dlg(m_settings);
    dlg.findChild<QSpinBox*>("height")->setValue(0);
    dlg.accept();
    // A dialog that was never finished has the result 0, the same as Rejected, so the test can
    // only ask that it is not Accepted.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(g_notes, QStringList{"The height must be greater than 0"});
    // The refused 0 must not reach the settings: the height from SetUp is still there.
    EXPECT_EQ(dlg.Settings().CaptureHeight, 240);
}

// Follows the two sliders into the text fields and from there into the stored settings, then
// checks the shorter compressor list of a restricted configuration.
TEST_F(Dialogs, VideoDialogOffersCompressorsAndStoresSlider) {
    CDlgVideoOptions dlg(m_settings);
    auto* compressors = dlg.findChild<QComboBox*>("compressors");
    ASSERT_GT(compressors->count(), 1);
    // A new configuration offers its suggestion: H.264 where libx264 is there.
    EXPECT_EQ(compressors->currentData().toUInt(), SuggestedCompressor());
    // The name is checked only where H.264 is the suggestion; a machine without libx264 still runs
    // the rest of the test.
    if (SuggestedCompressor() == MakeFourCC("H264")) {
        EXPECT_EQ(compressors->currentText(), "H.264 (x264)");
    }
    dlg.findChild<QSlider*>("quality")->setValue(55);
    // Moving this slider fills in the timing fields: position 20 means 37 frames per second, with
    // a key frame every 37 frames.
    dlg.findChild<QSlider*>("frameRate")->setValue(20);
    EXPECT_EQ(dlg.findChild<QLineEdit*>("framesPerSecond")->text(), "37");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("keyFrames")->text(), "37");
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(g_notes.isEmpty());
    EXPECT_EQ(dlg.Settings().ValueAdjust, 20);
    EXPECT_EQ(dlg.Settings().FramesPerSecond, 37);
    // Milliseconds from one frame to the next: 1000 / 37 is 27.03, stored as 27.
    EXPECT_EQ(dlg.Settings().TimeLapse, 27);
    EXPECT_EQ(dlg.Settings().KeyFramesEvery, 37);
    // The slider's 55 is stored a hundred times larger, as 5500.
    EXPECT_EQ(dlg.Settings().CompQuality, 5500);
    // The list was never touched, so accepting has to store the suggestion that was merely shown.
    EXPECT_EQ(dlg.Settings().CompfccHandler, SuggestedCompressor());

    // Set before the second dialog is built, because the list is examined as it stands right after
    // construction.
    m_settings.RestrictVideoCodecs = true;
    CDlgVideoOptions restricted(m_settings);
    auto* few = restricted.findChild<QComboBox*>("compressors");
    for (int i = 0; i < few->count(); ++i) {
        const auto code = few->itemData(i).toUInt();
        EXPECT_TRUE(code == MakeFourCC("MSVC") || code == MakeFourCC("CVID"))
            << few->itemText(i).toStdString();
    }
}

// Selects one compressor after another and compares the hint below the list, which names the
// settings that have no effect, with the state of the quality slider.
TEST_F(Dialogs, VideoDialogSaysWhichSettingsACompressorIgnores) {
    CDlgVideoOptions dlg(m_settings);
    auto* compressors = dlg.findChild<QComboBox*>("compressors");
    auto* ignored = dlg.findChild<QLabel*>("ignored");
    auto* quality = dlg.findChild<QSlider*>("quality");
    ASSERT_TRUE(ignored && quality);
    // The text does double duty: the slider must be off exactly when the text contains the word
    // "quality". For MJPG it names only the key frames, so the slider stays on; for XVID it is
    // empty and the slider stays on as well.
    const struct {
        std::uint32_t fourcc;
        const char* text;
    } cases[] = {
        {MakeFourCC("MSVC"), "This compressor does not use the quality setting."},
        {MakeFourCC("CVID"), "This compressor does not use the quality setting."},
        {MakeFourCC("XVID"), ""},
        {MakeFourCC("MJPG"), "This compressor does not use the key frames setting."},
        {MakeFourCC("DIB "),
         "This compressor does not use the quality or the key frames settings."},
    };
    for (const auto& c : cases) {
        const int index = compressors->findData(c.fourcc);
        // findData gives -1 for a compressor that is not in the list. Selecting -1 would clear the
        // choice and blur the reason of the failure.
        ASSERT_GE(index, 0) << c.fourcc;
        compressors->setCurrentIndex(index);
        EXPECT_EQ(ignored->text(), QString::fromLatin1(c.text)) << c.fourcc;
        EXPECT_EQ(quality->isEnabled(), !QString::fromLatin1(c.text).contains("quality"))
            << c.fourcc;
    }
}

TEST_F(Dialogs, VideoDialogRefusesTimingOutOfRange) {
    // The timings are typed into the fields here and not taken from the slider, as they were in
    // the slider test.
    m_settings.AutoAdjust = false;
    // A row breaks one limit by a single step and keeps the other two fields in range, so exactly
    // one note is due. The accepted ranges are 0 to 7200000 for the time lapse and 1 to 200 for
    // key frames and rate.
    struct Case {
        const char* lapse;
        const char* keys;
        const char* rate;
        QString message;
    } cases[] = {
        {"-1", "10", "10", "Timelapse for each frame cannot be less than 0 milliseconds."},
        {"7200001", "10", "10",
         "Timelapse for each frame cannot be more than 7200000 milliseconds (2 hours)."},
        {"5", "0", "10",
         "Key frames cannot be set for every 0 frames. Please enter a value in the range 1 to "
         "200."},
        {"5", "10", "201",
         "Playback Rate cannot be set to 201 frames per second. Please enter a "
         "value in the range 1 to 200."},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        // A fresh dialog for each row, so that no text typed for the row before is left in a
        // field.
        CDlgVideoOptions dlg(m_settings);
        dlg.findChild<QLineEdit*>("timeLapse")->setText(c.lapse);
        dlg.findChild<QLineEdit*>("keyFrames")->setText(c.keys);
        dlg.findChild<QLineEdit*>("framesPerSecond")->setText(c.rate);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(g_notes, QStringList{c.message});
    }
}

// Checks that the list is built from the device's format bits, and that a choice changes
// Settings() at once, before any accept().
TEST_F(Dialogs, AudioDialogListsDeviceFormatsAndFollowsChoice) {
    g_caps = 0x11; // 22.05 kHz and 11.025 kHz, mono, 8-bit
    CDlgAudioOptions dlg(m_settings);
    EXPECT_EQ(dlg.findChild<QComboBox*>("devices")->itemText(0), "Default input device");
    auto* formats = dlg.findChild<QComboBox*>("formats");
    // One row for each bit set in g_caps: 0x10 is 22.05 kHz and comes first, 0x01 is 11.025 kHz
    // and comes second.
    ASSERT_EQ(formats->count(), 2);
    EXPECT_EQ(formats->itemText(0), "22.05 kHz, mono, 8-bit");
    EXPECT_EQ(formats->itemText(1), "11.025 kHz, mono, 8-bit");
    // The stored stereo 16-bit format is not offered: the first one is taken.
    EXPECT_EQ(dlg.Settings().WaveInSelected, 0x10);
    EXPECT_EQ(dlg.Settings().RecordingFormat.nSamplesPerSec, 22050u);
    // Emitted by hand, because QComboBox sends activated only when a user picks an entry;
    // setCurrentIndex would not reach a slot connected to it.
    emit formats->activated(1);
    EXPECT_EQ(dlg.Settings().WaveInSelected, 0x01);
    EXPECT_EQ(dlg.Settings().RecordingFormat.nSamplesPerSec, 11025u);
    // 8-bit sound has no ADPCM or MP3 suggestion; PCM is what remains.
    EXPECT_EQ(dlg.findChild<QLineEdit*>("formatName")->text(), "PCM");
    // The byte rate follows from the format: 11025 samples a second x 1 channel x 1 byte.
    EXPECT_EQ(dlg.findChild<QLineEdit*>("formatLine")->text(),
              "11025 Hz, 8 Bit, Mono      11025 Bytes/sec");
}

TEST_F(Dialogs, AudioDialogShowsAndStoresWhatIsRecorded) {
    m_settings.SoundSource = AudioSource::Both;
    CDlgAudioOptions dlg(m_settings);
    auto* sources = dlg.findChild<QComboBox*>("sources");
    auto* devices = dlg.findChild<QComboBox*>("devices");
    ASSERT_EQ(sources->count(), 3);
    EXPECT_EQ(sources->currentText(), "Microphone and computer sound");
    EXPECT_TRUE(devices->isEnabled());
    // Changing the index from code is enough here, unlike the format list, whose activated signal
    // has to be emitted.
    sources->setCurrentIndex(sources->findText("Computer sound"));
    EXPECT_EQ(dlg.Settings().SoundSource, AudioSource::ComputerSound);
    // The computer's sound alone takes no input device.
    EXPECT_FALSE(devices->isEnabled());
    sources->setCurrentIndex(sources->findText("Microphone"));
    EXPECT_EQ(dlg.Settings().SoundSource, AudioSource::Microphone);
    // Going back to the microphone must open the device list again, not just leave it as the
    // computer sound set it.
    EXPECT_TRUE(devices->isEnabled());
}

namespace {

// A recorder over a still memory screen of 64 x 48.
class DialogRecorder : public CVncCapture {
  public:
    explicit DialogRecorder(IVeloraTarget* t)
        : CVncCapture(t, std::make_unique<FakeMirror>(64, 48)) {
        // The area equals the memory screen, so the whole of it is captured. Sound is off, so the
        // recording needs no input device.
        MutableSettings().CaptureWidth = 64;
        MutableSettings().CaptureHeight = 48;
        MutableSettings().RecordAudio = false;
    }
};

// Finds an open dialog by its type, since the recorder does not hand out a pointer. One that is
// closed but not yet deleted is still a top-level widget, so it is passed over by asking for a
// visible one. Gives null when none is open.
template <typename T> T* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// Goes the whole way of a setting: chosen in a dialog, stored in the recorder, written to a file,
// read by a second recorder and found again in the video that one records.
TEST_F(Dialogs, VideoOptionsOpenWithoutWaitingAndTheNextRecordingUsesWhatWasSaved) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("config.ini");
    // Declared before both recorders, which are given its address, so that it is destroyed after
    // them.
    TestTarget target;
    {
        DialogRecorder rec(&target);
        // Counts the callbacks, so that an answer that comes too early or twice is noticed.
        int answers = 0;
        bool accepted = false;
        rec.OpenVideoOptions(nullptr, [&](bool ok) {
            ++answers;
            accepted = ok;
        });
        EXPECT_EQ(answers, 0); // returned with the dialog still open
        auto* dlg = OpenDialog<CDlgVideoOptions>();
        ASSERT_NE(dlg, nullptr);
        // While it is open, nothing else may change the settings or record.
        bool second = true;
        // The refusal has to arrive during the call. second starts as true, so a callback that
        // never runs fails the test as well.
        rec.OpenAudioOptions(nullptr, [&](bool ok) { second = ok; });
        EXPECT_FALSE(second);
        EXPECT_FALSE(rec.StartCapture());
        EXPECT_EQ(rec.StartRefusal(), "The recording settings are open. Close them, then start "
                                      "the recording again.");

        // A new configuration suggests MP4, which always records H.264;
        // the compressor is chosen for AVI.
        auto* format = dlg->findChild<QComboBox*>("fileFormat");
        auto* compressors = dlg->findChild<QComboBox*>("compressors");
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->currentData().toInt(), int(SuggestedFileFormat()));
        EXPECT_EQ(compressors->isEnabled(), SuggestedFileFormat() == RecordingFileFormat::Avi);
        // With AVI chosen the compressor list must be usable, whichever file format was suggested
        // at first.
        format->setCurrentIndex(format->findData(int(RecordingFileFormat::Avi)));
        EXPECT_TRUE(compressors->isEnabled());
        const int mjpeg = compressors->findData(MakeFourCC("MJPG"));
        ASSERT_GE(mjpeg, 0);
        compressors->setCurrentIndex(mjpeg);
        dlg->accept();
        // The callback runs inside accept(); no event loop turns between the two lines.
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(rec.Settings().CompfccHandler, MakeFourCC("MJPG"));
        EXPECT_EQ(rec.Settings().FileFormat, RecordingFileFormat::Avi);
        ASSERT_TRUE(rec.SaveSettings(ini));

        // A cancelled dialog changes nothing.
        rec.OpenVideoOptions(nullptr, [&](bool ok) { accepted = ok; });
        dlg = OpenDialog<CDlgVideoOptions>();
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QComboBox*>("compressors")->setCurrentIndex(0);
        dlg->reject();
        // accepted was still true from the first dialog, so false proves that this dialog gave its
        // own answer.
        EXPECT_FALSE(accepted);
        EXPECT_EQ(rec.Settings().CompfccHandler, MakeFourCC("MJPG"));
    }

    // The next program start reads the file, and its recording uses it.
    DialogRecorder next(&target);
    ASSERT_TRUE(next.SetTempDir(dir.filePath("Temp")));
    ASSERT_TRUE(next.SetFinalDir(dir.filePath("CapMovie")));
    ASSERT_TRUE(next.LoadSettings(ini));
    next.OpenVideoOptions(); // must not block a load that came first
    // A dialog left open would make StartCapture refuse, as the first half of the test showed.
    if (auto* dlg = OpenDialog<CDlgVideoOptions>())
        dlg->reject();
    // This recorder had only its own initial settings, so MJPG and AVI can have come only from the
    // file.
    EXPECT_EQ(next.Settings().CompfccHandler, MakeFourCC("MJPG"));
    EXPECT_EQ(next.Settings().FileFormat, RecordingFileFormat::Avi);
    ASSERT_TRUE(next.StartCapture());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    next.StopCapture(dir.filePath("out.avi"));
    const auto probe = Probe(dir.filePath("out.avi"));
    // FFmpeg's name for the MJPG compressor, read from the first stream of the finished file.
    EXPECT_EQ(probe["0.codec_name"], "mjpeg");
}

// The three option dialogs fit a 1280 x 720 work area and the 960 x 516 one
// of 1920 x 1080 at 200 % under a panel, with no text of theirs cut.
TEST_F(Dialogs, OptionDialogsFitSmallWorkAreas) {
    CDlgAudioOptions audio(m_settings);
    CDlgVideoOptions video(m_settings);
    CDlgFixedRegion region(m_settings);
    for (QDialog* dlg : std::initializer_list<QDialog*>{&audio, &video, &region}) {
        SCOPED_TRACE(dlg->windowTitle().toStdString());
        // Layouts give the widgets their final sizes when the dialog is shown; the widths measured
        // below mean nothing before that.
        dlg->show();
        for (const QSize room : {QSize(1280, 720), QSize(960, 516)}) {
            EXPECT_LE(dlg->width(), room.width());
            // Allows 30 pixels for the title bar, which height() leaves out. In the smaller area
            // the dialog itself may therefore be 516 - 30 = 486 high at most.
            EXPECT_LE(dlg->height() + 30, room.height()) << "with a title bar";
        }
        // A label narrower than its minimum size hint would have its text cut off.
        for (const QLabel* label : dlg->findChildren<QLabel*>())
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << label->text().toStdString();
        for (const QComboBox* list : dlg->findChildren<QComboBox*>())
            EXPECT_GE(list->width(), list->sizeHint().width()) << list->objectName().toStdString();
        dlg->hide();
    }
}

namespace {

// Counts the message boxes that are on screen with exactly this text; the condition adds 0 or 1. A
// box that was closed but still exists is hidden and adds nothing.
int OpenNotes(const QString& text) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            n += box->isVisible() && box->text() == text;
    return n;
}

// A note told again while it is still open (a recording that fails again)
// stays one box; a new one comes once it has been read.
TEST(NoteBoxes, TheSameNoteTwiceIsOneBox) {
    // Without the fixture no hook is installed, so NoteBox opens real windows. It has to return
    // while they are open, or the test would wait here for a click.
    App();
    const QString text = QStringLiteral("The recording failed again.");
    NoteBox(text, NoteStyle::Exclamation);
    NoteBox(text, NoteStyle::Exclamation);
    EXPECT_EQ(OpenNotes(text), 1);
    NoteBox(QStringLiteral("Another note."));
    EXPECT_EQ(OpenNotes(QStringLiteral("Another note.")), 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->close();
    // Deferred deletions normally wait for the event loop, which does not run here. Asking for
    // this event type by name carries them out now, so the closed boxes are gone before the same
    // note is told again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NoteBox(text);
    EXPECT_EQ(OpenNotes(text), 1);
    // Leaves no window open for whatever test runs next in this process.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->close();
}

} // namespace
