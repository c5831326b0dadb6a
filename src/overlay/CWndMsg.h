#pragma once
// The timed message window: a light-blue always-on-top panel with a title,
// a large centred text and a footer, hidden after an optional time-out. A
// text too long for the panel wraps and the panel grows to hold it, on the
// work area; only what the whole work area cannot hold is cut.
#include <QImage>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace pavix::overlay {

class CWndMsg : public QWidget {
    Q_OBJECT
  public:
    explicit CWndMsg(QWidget* owner = nullptr);

    void Create(int x, int y, int width, int height);
    // Centred, or at the top of the work area: a note about a question the
    // desktop asks must leave the desktop's own centred dialog uncovered.
    enum class Where { Centre, Top };
    void Show(const QString& title, const QString& text, const QString& footer, int timeoutMs,
              Where where = Where::Centre);
    int IsVisible() const { return m_bVisible; }
    int TimeoutMs() const { return m_nTimeout; }
    const QString& Text() const { return m_strText; }

    // The panel as painted, for the paint event and for tests.
    QImage Render() const;
    // The time-out's expiry.
    void OnTimer();
    // The window shape: the rectangle with each corner cut by a 3-pixel diagonal.
    static QRegion ShapeRegion(int width, int height);
    // The text lines that fit a rectangle, the last cut with an ellipsis.
    static QStringList FitText(const QString& text, const QFont& font, const QSize& box);

    // How the panel shows a text: its size, the text's pixel size and lines.
    struct Layout {
        QSize size;
        int textPixels = kTextPixels;
        QStringList lines;
    };
    // The panel of size base shows text; where it does not fit, the panel
    // grows (taller, then wider, up to room), then the text gets smaller.
    static Layout LayOut(const QString& text, QSize base, QSize room);
    // A note at the top: smaller text, the panel's width, only as tall as
    // the text needs.
    static Layout LayOutNote(const QString& text, QSize base);
    const Layout& CurrentLayout() const { return m_layout; }
    static constexpr int kTextPixels = 40;
    static constexpr int kNoteTextPixels = 22;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Resize(QSize size);

    QSize m_base;
    Layout m_layout;
    QImage m_background;
    QImage m_second; // kept for the layout of the original panel; unused
    QString m_strTitle, m_strText, m_strFooter;
    int m_nTimeout = 0;
    int m_bVisible = 1;
    Where m_where = Where::Centre;
    QTimer m_timer;
};

} // namespace pavix::overlay
