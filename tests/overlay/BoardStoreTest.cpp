// The whiteboard kept across restarts and written as one PDF: a restart
// brings the pages back, a crash during a save leaves the board before it,
// a damaged file is refused, and the PDF has one page per sheet with its
// pixels.
#include "overlay/CBoardStore.h"
#include "overlay/CPagesPdf.h"
#include "overlay/OverlayTestSupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace pavix::overlay::test {
namespace {

class BoardStoreTest : public OverlayFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("Whiteboard.pages"));
        Restart();
    }
    // A new overlay over the same board file, as after a restart.
    void Restart() {
        m_overlay.reset();
        Build(400, 300);
        O().SetBoardFile(m_file);
    }
    QRgb At(QPoint p) { return Rgb(O().Canvas(), p.x(), p.y()); }
    // Two pages with a stroke each, the second current; the ink at (150, 60)
    // on the first and at (150, 200) on the second.
    std::pair<QRgb, QRgb> DrawTwoPages() {
        Command(ID_WHITEBOARD);
        Stroke({{50, 60}, {150, 60}, {250, 60}});
        const QRgb first = At({150, 60});
        O().NextPage();
        Stroke({{50, 200}, {150, 200}, {250, 200}});
        return {first, At({150, 200})};
    }
    QTemporaryDir m_dir;
    QString m_file;
};

TEST_F(BoardStoreTest, RestartBringsThePagesBackAndClearAllPagesIsKept) {
    const auto [ink1, ink2] = DrawTwoPages();
    const QRgb sheet = At({150, 60});
    O().TurnOff(); // leaving the whiteboard saves
    Restart();
    Command(ID_WHITEBOARD);
    EXPECT_EQ(O().Pages().Count(), 2);
    EXPECT_EQ(O().Pages().Current(), 1);
    EXPECT_EQ(At({150, 200}), ink2);
    EXPECT_EQ(At({150, 60}), sheet);
    O().PreviousPage();
    EXPECT_EQ(At({150, 60}), ink1);
    EXPECT_EQ(At({150, 200}), sheet);

    O().ClearAllPages();
    EXPECT_EQ(O().Pages().Count(), 1);
    EXPECT_EQ(At({150, 60}), sheet);
    m_overlay.reset(); // the program ends
    Restart();
    Command(ID_WHITEBOARD);
    EXPECT_EQ(O().Pages().Count(), 1);
    EXPECT_EQ(At({150, 60}), sheet);
}

TEST_F(BoardStoreTest, ReopeningAtOnceBringsBackTheBoardStillBeingSaved) {
    const auto [ink1, ink2] = DrawTwoPages();
    O().TurnOff();
    Command(ID_WHITEBOARD); // the save may still be running
    EXPECT_EQ(O().Pages().Count(), 2);
    EXPECT_EQ(At({150, 200}), ink2);
    O().PreviousPage();
    EXPECT_EQ(At({150, 60}), ink1);

    // The snapshot itself, taken over, page for page.
    const CWhiteboardPages::Snapshot snap = O().Pages().Snap(O().Canvas(), O().Background());
    CWhiteboardPages copy;
    QImage canvas = O().Background().copy();
    ASSERT_TRUE(copy.Adopt(snap, canvas, O().Background()));
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Current(), 0);
    EXPECT_EQ(canvas, O().Canvas());
    QImage other(10, 10, O().Background().format());
    EXPECT_FALSE(copy.Adopt(snap, other, other)); // another sheet size
    EXPECT_EQ(copy.Count(), 2);
}

TEST_F(BoardStoreTest, AChangeIsSavedOnceTheBoardRests) {
    Command(ID_WHITEBOARD);
    Stroke({{50, 60}, {250, 60}});
    EXPECT_FALSE(QFile::exists(m_file)); // not at every stroke
    Pump(CDlgTeach::kBoardSaveDelayMs + 300);
    O().BoardStore()->Flush();
    const auto board = CBoardStore::Read(m_file, nullptr);
    ASSERT_TRUE(board);
    ASSERT_EQ(board->Count(), 1);
    EXPECT_EQ(board->Page(0).pixel(150, 60), O().Canvas().pixel(150, 60));
}

TEST_F(BoardStoreTest, ACrashDuringASaveLeavesThePreviousBoard) {
    DrawTwoPages();
    O().SaveBoardNow();
    O().BoardStore()->Flush();
    const QByteArray before = [&] {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    // A board that takes a while to write: noise does not compress.
    CWhiteboardPages noisy;
    QImage sheet(400, 300, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    std::vector<QImage> pages;
    for (int i = 0; i < 40; ++i) {
        QImage page = sheet.copy();
        for (int y = 0; y < page.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(page.scanLine(y)),
                                                  page.width());
        pages.push_back(page.convertToFormat(QImage::Format_RGB32)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QImage canvas = sheet.copy();
    noisy.Adopt(pages, 0, canvas, sheet);
    const CWhiteboardPages::Snapshot big = noisy.Snap(canvas, sheet);

    // How long such a save takes here, written elsewhere.
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(CBoardStore::Write(m_dir.filePath(QStringLiteral("timing")), big, nullptr));
    const qint64 saveMs = took.elapsed();
    QFile::remove(m_dir.filePath(QStringLiteral("timing")));
    ASSERT_GE(saveMs, 9) << "a save too quick to be cut short";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CBoardStore::Write(m_file, big, nullptr);
        _exit(0);
    }
    // Killed a third of the way through its save.
    usleep(static_cast<useconds_t>(saveMs * 1000 / 3));
    const bool stillWriting = waitpid(child, nullptr, WNOHANG) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(stillWriting) << "the save ended before it could be cut short";

    QFile f(m_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    Restart();
    Command(ID_WHITEBOARD);
    EXPECT_EQ(O().Pages().Count(), 2);
}

// A board file as the first version wrote it: each page a whole PNG.
QByteArray FirstVersionFile(const std::vector<QImage>& pages, int current) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(0x50584244) << quint32(1) << qint32(pages.size()) << qint32(current);
    for (const QImage& page : pages) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
        out << png;
    }
    return bytes;
}

TEST_F(BoardStoreTest, ABoardOfTheFirstVersionStillComesBack) {
    Command(ID_WHITEBOARD);
    const QImage sheet = O().Background().convertToFormat(QImage::Format_ARGB32);
    O().TurnOff();
    O().BoardStore()->Flush(); // its own save is done before the old file goes in
    QImage first = sheet.copy(), second = sheet.copy();
    first.fill(Qt::white); // a page wholly unlike the sheet
    QPainter(&first).fillRect(QRect(40, 40, 30, 30), Qt::blue);
    QPainter(&second).fillRect(QRect(200, 150, 30, 30), Qt::red);
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FirstVersionFile({first, second}, 1));
    }
    Restart();
    Command(ID_WHITEBOARD);
    ASSERT_EQ(O().Pages().Count(), 2);
    EXPECT_EQ(O().Canvas().convertToFormat(QImage::Format_ARGB32), second);
    O().PreviousPage();
    EXPECT_EQ(O().Canvas().convertToFormat(QImage::Format_ARGB32), first);
    // Kept again in the tiles' form, and the same once more after a restart.
    O().TurnOff();
    O().BoardStore()->Flush();
    QFile f(m_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8).toHex(), QByteArray("5058424400000002"));
    f.close();
    Restart();
    Command(ID_WHITEBOARD);
    EXPECT_EQ(O().Pages().Current(), 0);
    EXPECT_EQ(O().Canvas().convertToFormat(QImage::Format_ARGB32), first);
    O().NextPage();
    EXPECT_EQ(O().Canvas().convertToFormat(QImage::Format_ARGB32), second);
}

// A page of the tiles' form whose one tile lies outside its 400 x 300 sheet.
QByteArray TileOutsideTheSheet() {
    QByteArray raw;
    QDataStream tiles(&raw, QIODevice::WriteOnly);
    tiles.setByteOrder(QDataStream::LittleEndian);
    tiles << quint32(1) << qint32(25 * 19 + 3);
    for (int i = 0; i < 256; ++i)
        tiles << quint32(0xFF0000FF);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(0x50584244) << quint32(2) << qint32(1) << qint32(0) << qint32(400) << qint32(300)
        << 1.0 << qCompress(raw);
    return bytes;
}

TEST_F(BoardStoreTest, ADamagedOrForeignFileIsRefusedAndTheBoardStartsBlank) {
    const struct {
        QByteArray bytes;
        const char* said;
    } kinds[] = {
        {QByteArray("not a board at all"), "not a whiteboard file"},
        {QByteArray::fromHex("50584244000000010000000200000000") + "x", "page 1"},
        {QByteArray::fromHex("50584244000000020000000100000000") + "x", "its sheet"},
        {TileOutsideTheSheet(), "page 1"},
        // 16384 x 16384: no screen's sheet, refused before it is made
        {QByteArray::fromHex("5058424400000002000000010000000000004000000040003ff0000000000000"),
         "its sheet"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.said);
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kind.bytes);
        f.close();
        QString why;
        EXPECT_FALSE(CBoardStore::Read(m_file, &why));
        EXPECT_TRUE(why.contains(QLatin1String(kind.said))) << why.toStdString();
        Restart();
        Command(ID_WHITEBOARD);
        EXPECT_EQ(O().Pages().Count(), 1);
        O().TurnOff();
        O().BoardStore()->Flush(); // its save is not to land over the next file
    }
    QString why;
    EXPECT_FALSE(CBoardStore::Read(m_dir.filePath(QStringLiteral("none")), &why));
    EXPECT_TRUE(why.isEmpty()); // no file is no fault
}

// pdfinfo's "Pages:" and "Page size:" lines.
QString PdfInfo(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(20000);
    return QString::fromUtf8(info.readAllStandardOutput());
}

TEST_F(BoardStoreTest, PagesPdfHasOnePagePerSheetAtTheScreensSizeWithItsPixels) {
    const auto [ink1, ink2] = DrawTwoPages();
    const QString pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
    ASSERT_EQ(O().SavePagesPdf(pdf), QString());
    const QString info = PdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("400 x 300 pts"))) << info.toStdString();

    QProcess render;
    const QString prefix = m_dir.filePath(QStringLiteral("page"));
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), pdf, prefix});
    ASSERT_TRUE(render.waitForFinished(20000));
    const QImage first(prefix + QStringLiteral("-1.png")),
        second(prefix + QStringLiteral("-2.png"));
    ASSERT_EQ(first.size(), QSize(400, 300));
    ASSERT_EQ(second.size(), QSize(400, 300));
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
               std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    const QRgb sheet = O().Background().pixel(150, 120);
    EXPECT_TRUE(near(first.pixel(150, 60), ink1));
    EXPECT_TRUE(near(first.pixel(150, 200), sheet));
    EXPECT_TRUE(near(second.pixel(150, 200), ink2));
    EXPECT_TRUE(near(second.pixel(150, 60), sheet));

    // Written from the stored board while the whiteboard is off, too.
    O().TurnOff();
    const QString later = m_dir.filePath(QStringLiteral("later.pdf"));
    ASSERT_EQ(O().SavePagesPdf(later), QString());
    EXPECT_TRUE(PdfInfo(later).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
}

TEST_F(BoardStoreTest, AFailedPdfWriteSaysWhyAndLeavesWhatWasThere) {
    DrawTwoPages();
    const QString plain = m_dir.filePath(QStringLiteral("plain"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Failures that hold for every user, root too.
    EXPECT_FALSE(O().SavePagesPdf(plain + QStringLiteral("/pages.pdf")).isEmpty());
    EXPECT_FALSE(O().SavePagesPdf(m_dir.path()).isEmpty());
    EXPECT_TRUE(QFileInfo(m_dir.path()).isDir());
    // A folder we may not write into keeps its old file.
    const QString lockedDir = m_dir.filePath(QStringLiteral("locked"));
    QDir().mkdir(lockedDir);
    const QString locked = lockedDir + QStringLiteral("/pages.pdf");
    QFile::copy(plain, locked);
    QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::access(qPrintable(lockedDir), W_OK) != 0) {
        EXPECT_FALSE(O().SavePagesPdf(locked).isEmpty());
        QFile old(locked);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
    }
    QFile::setPermissions(lockedDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
} // namespace pavix::overlay::test
