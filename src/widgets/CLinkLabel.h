#pragma once
// A label that behaves as a hyperlink: coloured, underlined, hand cursor,
// tooltip with the address; a click opens the address with the desktop's
// handler and tells why when that fails.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pavix {

class CLinkLabel : public QLabel {
    Q_OBJECT

  public:
    // Results above this value mean the address was opened.
    static constexpr int kOpenFailedLimit = 32;
    static constexpr int kOpened = 33;

    // Hands the URL to the desktop; true when a handler took it.
    using Opener = std::function<bool(const QUrl& url)>;
    // Starts a program detached; true when it started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    // An empty address takes the text; an empty text shows the address.
    explicit CLinkLabel(const QString& text = QString(), QWidget* parent = nullptr,
                        const QString& address = QString());

    void SetAddress(const QString& address);
    QString Address() const { return m_strAddress; }

    // An invalid hover colour stands for the palette's highlight.
    void SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    void MarkVisited(bool visited = true);
    void SetUnderline(bool underline);
    void SetFitToText(bool fit);

    bool IsVisited() const { return m_bVisited; }
    bool IsOver() const { return m_bOver; }
    // The colour the text is drawn in now.
    QColor CurrentColour() const;

    // Opens address; a result above kOpenFailedLimit is success, else one of
    // the classic shell error codes (2 file, 3 path, 5 access, 31 no handler).
    int OpenAddress(const QString& address);
    // Shows the message box for a failed result (without waiting for it).
    void ShowOpenError(int result);
    // The text ShowOpenError shows for result.
    static QString OpenErrorText(int result);

    // Test seams: replace the desktop opener and the program starter.
    void SetOpener(Opener opener) { m_fnOpener = std::move(opener); }
    void SetStarter(Starter starter) { m_fnStarter = std::move(starter); }

    QSize sizeHint() const override;

  signals:
    // After every click, with the result of OpenAddress.
    void clicked(int result);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void UpdateColour();
    void UpdateFont();
    void FitToText();
    QSize TextSize() const;
    int StartBrowser(const QString& address);

    QString m_strAddress;
    QColor m_crLink{0x00, 0x00, 0xEE};
    QColor m_crVisited{0x55, 0x1A, 0x8B};
    QColor m_crHover; // invalid: palette highlight
    bool m_bOver = false;
    bool m_bVisited = false;
    bool m_bUnderline = true;
    bool m_bFitToText = true;
    bool m_bUpdatingFont = false;
    Opener m_fnOpener;
    Starter m_fnStarter;
};

} // namespace pavix
