// The recorder's log: a failure leaves one warning that says what failed,
// and the frames after it add nothing.
#include "medialib/CAviWriter.h"
#include "medialib/CaptureSettings.h"
#include "medialib/DiskFile.h"
#include "medialib/FrameMemory.h"
#include "medialib/MediaLog.h"
#include "medialib/VideoCompressor.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

namespace {

// Qt runs a message handler on whichever thread logs, so every access to g_lines takes this lock.
std::mutex g_mutex;
QStringList g_lines; // "type category: text"

// Types other than warnings are stored as their number, so a debug or critical line can't pass the
// "warning ..." prefix check below. A null category becomes empty text.
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(g_mutex);
    g_lines << QStringLiteral("%1 %2: %3")
                   .arg(type == QtWarningMsg ? QStringLiteral("warning") : QString::number(type))
                   .arg(QLatin1String(context.category ? context.category : ""), text);
}

// Everything logged while it lives.
class LogCapture {
  public:
    LogCapture() {
        std::lock_guard lock(g_mutex);
        g_lines.clear();
        // Installed after the clear, so the list starts empty for each capture. The handler and
        // list are global: a nested capture would wipe the outer one's lines.
        m_previous = qInstallMessageHandler(Capture);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList Lines() const {
        std::lock_guard lock(g_mutex);
        return g_lines;
    }

  private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(RecorderLog, WarningsAreOnAndDebugIsOffByDefault) {
    EXPECT_STREQ(lcRecorder().categoryName(), "pavix.recorder");
    EXPECT_TRUE(lcRecorder().isWarningEnabled());
    EXPECT_FALSE(lcRecorder().isDebugEnabled());
}

TEST(RecorderLog, AFailureLeavesExactlyOneWarning) {
    QTemporaryDir dir;
    const VideoCompressor& msvc = *FindVideoCompressor(kFourCC_MSVC);
    auto dib = MakeDib(20, 12);
    struct Case {
        const char* name;
        const char* says; // what the line must name besides the file
        std::function<void(const QString& file)> run;
    } cases[] = {
        {"encoder open", "MSVC encoder refused 2 x 2",
         [&](const QString& file) {
             CAviWriter w; // Video 1 works on 4 x 4 blocks
             EXPECT_LT(w.Open(file, msvc, 200, 2, 2, 7000, 200), 0);
         }},
        {"full disk", "No space left on device",
         [&](const QString& file) {
             CAviWriter w;
             // ASSERT leaves only this lambda, not the test. It comes before the space limit is
             // set, so an early return can't leave that limit in force.
             ASSERT_EQ(w.Open(file, msvc, 200, 20, 12, 7000, 200), 0);
             velora::SetDiskSpaceForTests(0);
             // Five frames after the space is gone give a repeated warning the chance to show up;
             // one frame would not.
             for (int n = 0; n < 5; ++n)
                 w.WriteFrame(n, dib.data() + 40);
             EXPECT_LT(w.Close(), 0);
             // The limit outlives the writer, so it is lifted here for whatever runs next.
             velora::SetDiskSpaceForTests(-1);
         }},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("%1.avi").arg(c.name));
        LogCapture log;
        c.run(file);
        const QStringList lines = log.Lines();
        // Stops the test before lines[0] is read from an empty list.
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("warning pavix.recorder: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(file)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.says))) << lines[0].toStdString();
    }
}
