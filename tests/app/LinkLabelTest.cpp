/*
 * Exercises CLinkLabel through its public calls, synthetic enter and leave events and simulated
 * clicks. What a click would launch is replaced by lambdas: SetOpener supplies the handler for an
 * address, SetStarter the launch of the browser named in $BROWSER, and both report success through
 * their bool result. A click therefore runs from the address to the opener, then perhaps the
 * starter, and ends either in the visited state or in a message box that BoxRecorder lists.
 * $BROWSER is state shared by the whole process, so tests that depend on it set it through a guard
 * before clicking.
 */
#include "ShellTestSupport.h"

#include "widgets/CLinkLabel.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using pavix::CLinkLabel;
using shelltest::BoxRecorder;

namespace {

// Message texts are compared in full, so this lead and its blank line are part of what the label
// must produce.
const QString kPrefix = QStringLiteral("Unable to open hyperlink:\n\n");
// Also serves as a marker in the failed-click test: rows expecting a different text must fail
// before the opener is called.
const QString kNoHandler =
    QStringLiteral("There is no application associated\nwith the given filename extension.");

// Sets or clears $BROWSER for one test and puts the old value back.
class BrowserEnv {
  public:
    // A null value removes the variable, while "" leaves it set but empty. The flag is needed
    // because qgetenv alone can't tell those two states apart well enough to restore them.
    explicit BrowserEnv(const char* value) : m_had(qEnvironmentVariableIsSet("BROWSER")) {
        m_old = qgetenv("BROWSER");
        if (value)
            qputenv("BROWSER", value);
        else
            qunsetenv("BROWSER");
    }
    // Runs at the end of each loop pass and also when an ASSERT returns early, so a value can't
    // leak into the next case.
    ~BrowserEnv() {
        if (m_had)
            qputenv("BROWSER", m_old);
        else
            qunsetenv("BROWSER");
    }

  private:
    bool m_had;
    QByteArray m_old;
};

class LinkLabelTest : public ::testing::Test {
  protected:
    // Qt widgets need an application object first, and SetUp runs ahead of each test body.
    void SetUp() override { shelltest::App(); }
};

TEST_F(LinkLabelTest, AddressAndTextFallBackOnEachOther) {
    CLinkLabel fromText(QStringLiteral("https://a.example/"));
    EXPECT_EQ(fromText.Address(), QStringLiteral("https://a.example/"));
    EXPECT_EQ(fromText.toolTip(), QStringLiteral("https://a.example/"));

    // With null text, the address given as third argument becomes the visible text.
    CLinkLabel fromAddress(QString(), nullptr, QStringLiteral("https://b.example/"));
    EXPECT_EQ(fromAddress.text(), QStringLiteral("https://b.example/"));

    CLinkLabel named(QStringLiteral("Maker"));
    named.SetAddress(QStringLiteral("https://c.example/"));
    EXPECT_EQ(named.text(), QStringLiteral("Maker"));
    EXPECT_EQ(named.toolTip(), QStringLiteral("https://c.example/"));
    EXPECT_TRUE(named.font().underline());
    EXPECT_EQ(named.cursor().shape(), Qt::PointingHandCursor);
    named.SetUnderline(false);
    EXPECT_FALSE(named.font().underline());
}

TEST_F(LinkLabelTest, ColourFollowsHoverThenVisitedThenLink) {
    QWidget parent;
    CLinkLabel link(QStringLiteral("Maker"), &parent);
    // Taken from the label's own palette, so the test holds under whichever theme is active.
    const QColor highlight = link.palette().color(QPalette::Highlight);
    EXPECT_EQ(link.CurrentColour(), QColor(0, 0, 0xEE));
    link.MarkVisited();
    EXPECT_EQ(link.CurrentColour(), QColor(0x55, 0x1A, 0x8B));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // sendEvent delivers synchronously, so the new state can be checked on the next line.
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.IsOver());
    // The label is already visited here, which shows that hovering outranks visited.
    EXPECT_EQ(link.CurrentColour(), highlight);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), highlight);

    // The arguments are link, visited and hover colour: yellow applies at once while hovered, grey
    // after leaving, and green once the visited mark is removed.
    link.SetLinkColours(Qt::green, Qt::gray, Qt::yellow);
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::yellow));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::gray));
    link.MarkVisited(false);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::green));
}

TEST_F(LinkLabelTest, FitToTextKeepsTheEdgeOrCentreTheAlignmentNames) {
    // A false flag means that edge or centre isn't checked, not that it has to move.
    struct Case {
        Qt::Alignment align;
        bool keepsLeft, keepsRight, keepsHCentre, keepsTop, keepsVCentre;
    } cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, true, false, false, true, false},
        {Qt::AlignRight | Qt::AlignTop, false, true, false, true, false},
        {Qt::AlignHCenter | Qt::AlignVCenter, false, false, true, false, true},
        {Qt::AlignLeft | Qt::AlignVCenter, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        QWidget parent;
        CLinkLabel link(QStringLiteral("Maker"), &parent);
        // Fitting is off while the 300 by 80 geometry is set, so that turning it on is the step
        // that shrinks the label.
        link.SetFitToText(false);
        link.setAlignment(c.align);
        const QRect before(20, 30, 300, 80);
        link.setGeometry(before);
        link.SetFitToText(true);
        const QRect after = link.geometry();
        const QSize text = QFontMetrics(link.font()).size(0, link.text());
        SCOPED_TRACE(int(c.align));
        EXPECT_EQ(after.size(), text);
        if (c.keepsLeft) {
            EXPECT_EQ(after.left(), before.left());
        }
        if (c.keepsRight) {
            // QRect::right() is left + width - 1, here 20 + 300 - 1 = 319, so a text of width w
            // must end up with its left at 320 - w.
            EXPECT_EQ(after.right(), before.right());
        }
        if (c.keepsHCentre) {
            // Integer centres round: (20 + 319) / 2 gives 169, not 169.5. One pixel of slack
            // allows for odd and even text widths.
            EXPECT_LE(std::abs(after.center().x() - before.center().x()), 1);
        }
        if (c.keepsTop) {
            EXPECT_EQ(after.top(), before.top());
        }
        if (c.keepsVCentre) {
            EXPECT_LE(std::abs(after.center().y() - before.center().y()), 1);
        }
    }

    // With fitting off the control keeps its size.
    CLinkLabel fixed(QStringLiteral("Maker"));
    fixed.SetFitToText(false);
    fixed.setGeometry(0, 0, 300, 80);
    fixed.SetAddress(QStringLiteral("https://d.example/"));
    EXPECT_EQ(fixed.size(), QSize(300, 80));
}

TEST_F(LinkLabelTest, SuccessfulClickMarksVisitedWithoutMessage) {
    BoxRecorder boxes;
    CLinkLabel link(QStringLiteral("Maker"));
    link.SetAddress(QStringLiteral("https://www.orlanto.example/"));
    QUrl opened;
    link.SetOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    shelltest::LeftClick(&link);
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://www.orlanto.example/")));
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), QColor(0x55, 0x1A, 0x8B));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(LinkLabelTest, FailedClickBeepsTheRightTextAndStaysUnvisited) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missingFile = dir.filePath(QStringLiteral("HB4 Manual.pdf"));
    // The folder is never created, which separates the path message from the file message.
    const QString missingPath = dir.filePath(QStringLiteral("no-such-folder/HB4 Manual.pdf"));
    struct Case {
        QString address;
        const char* browser;
        QString text;
    } cases[] = {
        {QStringLiteral("https://www.orlanto.example/"), nullptr, kNoHandler},
        {QStringLiteral("mailto:sales@orlanto.example"), "", kNoHandler},
        {missingFile, nullptr, QStringLiteral("The specified file was not found.")},
        {missingPath, nullptr, QStringLiteral("The specified path was not found.")},
        {QString(), nullptr, QStringLiteral("The specified file was not found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Null and "" must both count as having no browser, so either way the no-handler text is
        // expected.
        BrowserEnv env(c.browser);
        BoxRecorder boxes;
        CLinkLabel link(QStringLiteral("Maker"));
        link.SetAddress(c.address);
        int asked = 0;
        link.SetOpener([&](const QUrl&) {
            ++asked;
            return false;
        });
        int results = 0;
        QObject::connect(&link, &CLinkLabel::clicked, [&](int r) {
            ++results;
            EXPECT_LE(r, CLinkLabel::kOpenFailedLimit);
        });
        shelltest::LeftClick(&link);
        EXPECT_EQ(results, 1);
        // Must be an ASSERT, since the lines below index the first box.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kPrefix + c.text);
        // The mask keeps the icon bits, as in Win32 message box styles, and ignores the button
        // bits.
        EXPECT_EQ(boxes.Shown()[0].style & 0xF0, unsigned(pavix::MB_ICONEXCLAMATION));
        EXPECT_FALSE(link.IsVisited());
        if (c.text != kNoHandler) {
            EXPECT_EQ(asked, 0); // a missing file is told before any handler is asked
        }
    }
}

TEST_F(LinkLabelTest, UnhandledAddressFallsBackToTheUsersBrowser) {
    const QString address = QStringLiteral("https://www.orlanto.example/");
    // The first entry of the colon-separated list is used. "firefox --new-tab %s:lynx" gives
    // program firefox with --new-tab and the address in place of %s; without %s the address is
    // appended. When starts is false, one box appears and the link stays unvisited.
    struct Case {
        const char* browser;
        bool starts;
        QStringList args;
        bool visited;
    } cases[] = {
        {"firefox --new-tab %s:lynx", true, {QStringLiteral("--new-tab"), address}, true},
        {"firefox", true, {address}, true},
        {"firefox", false, {address}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser);
        BrowserEnv env(c.browser);
        BoxRecorder boxes;
        CLinkLabel link(QStringLiteral("Maker"));
        link.SetAddress(address);
        // The opener has to refuse, or the starter would not be reached.
        link.SetOpener([](const QUrl&) { return false; });
        QString program;
        QStringList args;
        link.SetStarter([&](const QString& p, const QStringList& a) {
            program = p;
            args = a;
            return c.starts;
        });
        shelltest::LeftClick(&link);
        EXPECT_EQ(program, QStringLiteral("firefox"));
        EXPECT_EQ(args, c.args);
        EXPECT_EQ(link.IsVisited(), c.visited);
        EXPECT_EQ(boxes.Shown().size(), c.visited ? 0u : 1u);
    }
}

TEST_F(LinkLabelTest, ExistingFileWithoutHandlerIsNotAMissingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.unknownext"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With no browser to fall back on, the opener's answer alone decides the result.
    BrowserEnv env(nullptr);
    CLinkLabel link(QStringLiteral("Notes"));
    QUrl asked;
    link.SetOpener([&](const QUrl& url) {
        asked = url;
        return false;
    });
    EXPECT_EQ(link.OpenAddress(path), 31);
    // A plain path reaches the opener as a file URL.
    EXPECT_EQ(asked, QUrl::fromLocalFile(path));
    link.SetOpener([](const QUrl&) { return true; });
    EXPECT_GT(link.OpenAddress(path), CLinkLabel::kOpenFailedLimit);
}

TEST_F(LinkLabelTest, ShowOpenErrorTexts) {
    // Codes without a text of their own, here 1, 33 and -7, are printed as numbers. The space
    // ending the text for 26 is compared too.
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {5, "The operating system denied\naccess to the specified file."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
             "being processed."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {33, "Unknown Error (33) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    // One recorder spans all calls, so box i belongs to row i.
    BoxRecorder boxes;
    CLinkLabel link(QStringLiteral("Maker"));
    for (const auto& c : cases)
        link.ShowOpenError(c.result);
    ASSERT_EQ(boxes.Shown().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(boxes.Shown()[i].text, kPrefix + QString::fromUtf8(cases[i].text));
}

} // namespace
