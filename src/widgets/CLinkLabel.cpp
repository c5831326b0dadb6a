/*
 * Turns a click into an attempt to open the address: first the desktop's handler, then the browser
 * named in the environment, with the outcome reduced to one number. That number decides between
 * the visited mark and an error box, and is emitted in both cases. The look is derived state:
 * hover, visited and the colours feed the palette, while text, font and margins feed the geometry.
 * Code that changes one of these inputs must also run UpdateColour or FitToText.
 */
#include "widgets/CLinkLabel.h"

#include "platform/MessageBox.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>

namespace pavix {
namespace {

QString BrowserCommand() {
    // $BROWSER may list several commands separated by colons; the first one counts.
    const QStringList entries =
        QString::fromLocal8Bit(qgetenv("BROWSER")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Skips entries of blanks only, which the split keeps: "  :viewer %s:other" yields "viewer
    // %s". An unset variable gives no entries and so an empty result.
    for (const QString& entry : entries) {
        if (!entry.trimmed().isEmpty())
            return entry.trimmed();
    }
    return {};
}

} // namespace

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent, const QString& address)
    : QLabel(text, parent), m_strAddress(address) {
    // Address and text fill in for each other, so both stay empty only when both were given empty.
    if (m_strAddress.isEmpty())
        m_strAddress = text;
    if (this->text().isEmpty())
        setText(m_strAddress);
    // Markup in the text is shown literally, which also keeps it in line with TextSize, where the
    // raw string is measured.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_strAddress);
    setAttribute(Qt::WA_Hover);
    UpdateFont();
    UpdateColour();
    FitToText();
}

void CLinkLabel::SetAddress(const QString& address) {
    // Only an empty text is filled from the address. A text that came from an earlier address
    // stays as it is, and so does the visited mark.
    m_strAddress = address;
    // A link without a text of its own would be invisible and unclickable.
    if (text().isEmpty())
        setText(m_strAddress);
    setToolTip(m_strAddress);
    FitToText();
}

void CLinkLabel::SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_crLink = link;
    m_crVisited = visited;
    m_crHover = hover;
    UpdateColour();
}

void CLinkLabel::MarkVisited(bool visited) {
    m_bVisited = visited;
    UpdateColour();
}

void CLinkLabel::SetUnderline(bool underline) {
    m_bUnderline = underline;
    UpdateFont();
}

void CLinkLabel::SetFitToText(bool fit) {
    m_bFitToText = fit;
    FitToText();
}

QColor CLinkLabel::CurrentColour() const {
    // Hover wins over visited. The highlight can be read from the label's own palette because
    // UpdateColour changes only WindowText there.
    if (m_bOver)
        return m_crHover.isValid() ? m_crHover : palette().color(QPalette::Highlight);
    return m_bVisited ? m_crVisited : m_crLink;
}

void CLinkLabel::UpdateColour() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColour());
    setPalette(pal);
    update();
}

void CLinkLabel::UpdateFont() {
    // Only the underline is our own; family and size follow the dialog's font.
    QFont f;
    // Setting nothing but the underline leaves the other attributes to be inherited. It also
    // replaces any font set on the label itself before.
    f.setUnderline(m_bUnderline);
    // setFont delivers FontChange at once, and changeEvent would fit the label a first time. The
    // flag holds that back in favour of the one fit below, which also runs when the font did not
    // change.
    m_bUpdatingFont = true;
    setFont(f);
    m_bUpdatingFont = false;
    FitToText();
}

QSize CLinkLabel::TextSize() const {
    // With flags 0 line breaks count, so a text of several lines gets its full height. Both kinds
    // of margin are added on both sides: 80 x 16 with contents margins of 1 and a margin of 2
    // becomes 86 x 22.
    const QSize text = QFontMetrics(font()).size(0, this->text());
    const QMargins m = contentsMargins();
    return text + QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
}

QSize CLinkLabel::sizeHint() const {
    return m_bFitToText ? TextSize() : QLabel::sizeHint();
}

// Shrinks or grows the label to its text while holding the place the alignment gives it; without a
// matching alignment the top left corner stays. Centred vertically, a label at top 10 with height
// 40 and text height 16 moves to 22. Aligned right, one spanning 100 to 199 with text 40 wide ends
// up at 160 to 199. A second call with the same text finds the sizes equal and moves nothing.
void CLinkLabel::FitToText() {
    if (!m_bFitToText)
        return;
    const QSize size = TextSize();
    const QRect old = geometry();
    QRect fitted(old.topLeft(), size);
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter)
        fitted.moveTop(old.top() + (old.height() - size.height()) / 2);
    if (align & Qt::AlignHCenter)
        fitted.moveLeft(old.left() + (old.width() - size.width()) / 2);
    else if (align & Qt::AlignRight)
        fitted.moveRight(old.right());
    setGeometry(fitted);
    // Tells a surrounding layout that the size hint may have changed.
    updateGeometry();
}

void CLinkLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Catches font changes from outside, such as the dialog's, since the text then needs another
    // size.
    if (event->type() == QEvent::FontChange && !m_bUpdatingFont)
        FitToText();
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    m_bOver = true;
    UpdateColour();
}

void CLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    m_bOver = false;
    UpdateColour();
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The release comes to the label where the press began even if the pointer has left it, so
    // dragging off before letting go cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const int result = OpenAddress(m_strAddress);
    if (result > kOpenFailedLimit) {
        MarkVisited(true);
    } else {
        QApplication::beep();
        ShowOpenError(result);
    }
    // Comes last, so a slot already sees the new IsVisited.
    emit clicked(result);
}

int CLinkLabel::StartBrowser(const QString& address) {
    const QString command = BrowserCommand();
    if (command.isEmpty())
        return 0;
    // Split before the address is put in, so an address with blanks remains a single argument.
    // "viewer --tab %s" becomes the program "viewer" with two arguments, the second being the
    // address.
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty())
        return 0;
    const QString program = args.takeFirst();
    bool placed = false;
    for (QString& arg : args) {
        if (arg.contains(QLatin1String("%s"))) {
            arg.replace(QLatin1String("%s"), address);
            placed = true;
        }
    }
    // A command without %s gets the address as its last argument.
    if (!placed)
        args << address;
    const bool started =
        m_fnStarter ? m_fnStarter(program, args) : QProcess::startDetached(program, args);
    return started ? kOpened : 0;
}

int CLinkLabel::OpenAddress(const QString& address) {
    const QString wanted = address.trimmed();
    if (wanted.isEmpty())
        return 2;
    // Completes what a user would type: a name that exists in the current folder becomes a file
    // URL, and a bare host name gets a scheme.
    const QUrl url = QUrl::fromUserInput(wanted, QDir::currentPath());
    if (!url.isValid())
        return 2;
    if (url.isLocalFile()) {
        // Tell a missing file from an unreadable one before any handler is asked.
        const QFileInfo info(url.toLocalFile());
        // For /data/a.txt the result is 2 when /data exists and only the file is missing, and 3
        // when the folder is missing too.
        if (!info.exists())
            return info.absoluteDir().exists() ? 2 : 3;
        if (!info.isReadable())
            return 5;
    }
    const bool opened = m_fnOpener ? m_fnOpener(url) : QDesktopServices::openUrl(url);
    if (opened)
        return kOpened;
    // No handler took it: try the user's browser before giving up.
    const int browser = StartBrowser(url.isLocalFile() ? url.toLocalFile() : wanted);
    if (browser > kOpenFailedLimit)
        return browser;
    // StartBrowser's 0 is not passed on, because OpenErrorText would report it as lack of memory;
    // 31 tells of the missing handler instead.
    return 31;
}

// Covers more codes than OpenAddress returns (2, 3, 5, 31 or kOpened), since ShowOpenError accepts
// any number. 32 still counts as a failure, as success must lie above kOpenFailedLimit.
QString CLinkLabel::OpenErrorText(int result) {
    switch (result) {
    case 0:
        return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred. ");
    case 27:
        return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE "
                              "transactions\nwere being processed.");
    case 31:
        return QStringLiteral("There is no application associated\nwith the given filename "
                              "extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        return QStringLiteral("Unknown Error (%1) occurred.").arg(result);
    }
}

void CLinkLabel::ShowOpenError(int result) {
    ShowMessageBox(window(),
                   QStringLiteral("Unable to open hyperlink:\n\n") + OpenErrorText(result),
                   LoadString(IDS_APP_TITLE), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace pavix
